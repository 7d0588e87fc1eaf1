#include "tools/cli/Interrupt.h"

#include <semaphore.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

namespace cli {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

// What the handler says, made before any signal can come: the handler may
// only write.
struct Message {
    char text[256] = {};
    size_t length = 0;
};
Message g_stopping;
Message g_quitting;

// The part file's name in one of two slots: a new name goes into the slot
// the handler is not pointed at, which is then published whole.
constexpr size_t kMaxPath = 4096;
struct PartName {
    char path[kMaxPath] = {};
    char own[kMaxPath + 8] = {}; // its writer's part file
};
PartName g_parts[2];
std::atomic<const PartName*> g_part{nullptr};

// Posted by the first signal (and by a watch that ends), waited on by the
// watch's thread: a semaphore is what a handler may wake a thread with.
sem_t g_wake;

void Say(const Message& message)
{
    const char* text = message.text;
    for (size_t left = message.length; left > 0;) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        text += written;
        left -= static_cast<size_t>(written);
    }
}

void Compose(Message& message, const char* program, const char* words, bool terminal)
{
    // On a terminal the progress line being rewritten goes first.
    const char* clearLine = terminal ? "\r\033[K" : "";
    const int length = std::snprintf(message.text, sizeof message.text, "%s%s: %s\n", clearLine, program, words);
    message.length = length < 0 ? 0 : std::min(static_cast<size_t>(length), sizeof message.text - 1);
}

void Note(int)
{
    const int savedErrno = errno;
    if (g_interrupted) {
        // The second one: the program ends here, without the page coming in.
        if (const PartName* part = g_part.load()) {
            unlink(part->path);
            unlink(part->own);
        }
        Say(g_quitting);
        _exit(kExitInterrupted);
    }
    g_interrupted = 1;
    Say(g_stopping);
    sem_post(&g_wake);
    errno = savedErrno;
}

} // namespace

void CatchInterrupts(const char* program)
{
    const bool terminal = isatty(STDERR_FILENO) == 1;
    Compose(g_stopping, program, "stopping the scan; Ctrl-C again quits at once", terminal);
    Compose(g_quitting, program, "quit; the page coming in is dropped", false);
    sem_init(&g_wake, 0, 0);
    struct sigaction action {};
    action.sa_handler = Note;
    // Calls in progress go on; the scan looks at the flag between them.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool Interrupted() { return g_interrupted != 0; }

void SetPartFile(const std::string& path)
{
    if (path.empty() || path.size() >= kMaxPath) {
        g_part.store(nullptr);
        return;
    }
    PartName& slot = g_part.load() == &g_parts[0] ? g_parts[1] : g_parts[0];
    std::memcpy(slot.path, path.c_str(), path.size() + 1);
    std::snprintf(slot.own, sizeof slot.own, "%s.part", path.c_str());
    g_part.store(&slot);
}

InterruptWatch::InterruptWatch(std::function<void()> stop) : m_stop(std::move(stop))
{
    m_thread = std::thread([this] {
        while (sem_wait(&g_wake) != 0 && errno == EINTR) {
        }
        if (!m_ending.load() && Interrupted())
            m_stop();
    });
}

InterruptWatch::~InterruptWatch()
{
    m_ending.store(true);
    sem_post(&g_wake);
    m_thread.join();
}

} // namespace cli
