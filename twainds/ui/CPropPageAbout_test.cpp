// The about page as the user meets it in the settings dialog, over a
// hardware service that answers what the test scripts: the identity texts,
// the serial number cut from the device path, the scanner's answers at each
// refresh, and both forms of the support link.
#include "platform/base/strings.h"
#include "platform/ui/CommonControls.h"
#include "platform/ui/DialogTemplate.h"
#include "twainds/testing/SettingsDialogTest.h"
#include "twainds/ui/CPropPageAbout.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>

namespace {

using qbk24::testing::WindowText;

constexpr LONG kSupportInfo = 9;
constexpr LONG kCounter = 10;
constexpr LONG kFirmware = 11;
constexpr const char16_t* kSupportAddress = u"http://support.quorvant.example/en/us/support/Default.asp";

// The serial is the text between the second and third '#'. For example, in "a##b#c" the hashes sit
// at 1, 2 and 4, which gives "b". Two hashes and no third give an empty serial, and a single hash
// gives what stands before it.
TEST(SerialNumber, IsTheTextBetweenTheSecondAndTheThirdHash)
{
    struct Row {
        const char* path;
        const char* serial;
    };
    const Row rows[] = {
        {"\\\\?\\usb#vid_0abc&pid_0def#A1B2C3#{6bdd1fc6-810f-11d0-bec7-08002be2092f}", "A1B2C3"},
        {"usb#vid_0abc&pid_0def#A1B2C3", ""}, // no third '#'
        {"A1B2C3#rest", "A1B2C3"},            // one '#': what stands before it
        {"no hash at all", ""},
        {"", ""},
        {"a##b#c", "b"},
        {"###", ""},
    };
    // The path is streamed on failure, so a failing row names itself.
    for (const Row& row : rows)
        EXPECT_EQ(SerialNumberFromSymbolicName(row.path), row.serial) << row.path;
}

// The fixture runs the settings dialog over a scripted hardware service. Answers and Results in
// m_hal are keyed by the request numbers above.
class AboutPageTest : public qbk24::testing::SettingsDialogTest {
protected:
    // This undoes what tests change: the common controls version, and the shell open variable, but
    // only when CatchOpenedDocuments set it.
    void TearDown() override
    {
        SettingsDialogTest::TearDown();
        plat::ui::ResetCommonControlsVersion();
        if (!m_opener.empty())
            unsetenv(plat::kShellOpenVariable);
    }

    HWND Page() { return m_dialog->AboutPage->m_hWnd; }
    HWND Item(int id) { return GetDlgItem(Page(), id); }
    std::u16string Text(int id) { return WindowText(Item(id)); }
    // A failed ASSERT here returns only from this helper, so the calling test goes on and fails at
    // its next check.
    void Refresh() { ASSERT_TRUE(plat::ui::Click(Item(IDC_ABOUT_REFRESH))); }

    // What the desktop is asked to open arrives through a pipe: the test
    // waits for the opener to write it, not for a time.
    void CatchOpenedDocuments()
    {
        const std::string fifo = m_root.Path() + "/opened";
        // mkfifo fails if the pipe exists already, so a test calls this once, and a loop shares
        // one pipe.
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        m_opener = m_root.Path() + "/opener.sh";
        // The opener script writes its first argument, the document the desktop was asked to open,
        // as one line into the pipe.
        std::ofstream(m_opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" << fifo << "'\n";
        ASSERT_EQ(chmod(m_opener.c_str(), 0700), 0);
        setenv(plat::kShellOpenVariable, m_opener.c_str(), 1);
        m_fifo = fifo;
    }
    // Opening a FIFO for reading waits until a writer opens it, so this returns only after the
    // opener has run.
    std::string NextOpenedDocument()
    {
        std::ifstream pipe(m_fifo);
        std::string line;
        std::getline(pipe, line);
        return line;
    }

    std::string m_opener;
    std::string m_fifo;
};

// The identity texts are set before ReadDeviceInfo and Reopen, so the page is built from them. The
// serial "twain01" comes from the symbolic name's third hash-separated field.
TEST_F(AboutPageTest, ShowsTheDriverAndDeviceTexts)
{
    m_source.FileDescription = "Quillbox K24 TWAIN Data Source";
    m_source.LegalCopyright = "Copyright (C) Quorvant";
    m_source.FileVersion = "5.0.0.1";
    m_source.ProductName = "Quillbox K24";
    m_source.FriendlyName = "Quillbox K24 #2";
    m_source.SymbolicName = "\\\\?\\usb#vid_0abc&pid_0def#twain01#{6bdd1fc6-810f-11d0-bec7-08002be2092f}";
    m_hal.Answers[kFirmware] = {'T', '.', '5', '5', 'X'};
    m_source.ReadDeviceInfo();
    Reopen();
    EXPECT_EQ(Text(IDC_ABOUT_DESCRIPTION), u"Quillbox K24 TWAIN Data Source");
    EXPECT_EQ(Text(IDC_ABOUT_COPYRIGHT), u"Copyright (C) Quorvant");
    EXPECT_EQ(Text(IDC_ABOUT_DRIVER_VERSION), u"5.0.0.1");
    EXPECT_EQ(Text(IDC_ABOUT_DEVICE_NAME), u"Quillbox K24");
    EXPECT_EQ(Text(IDC_ABOUT_DEVICE_INFORMATION), u"Quillbox K24 #2");
    EXPECT_EQ(Text(IDC_ABOUT_SERIAL_NUMBER), u"twain01");
    // Five bytes without a terminator, and the answer cut at its zero.
    EXPECT_EQ(Text(IDC_ABOUT_FIRMWARE), u"T.55X");
    // The zero byte ends the answer, so "T.5" is kept and the 'Y' after it is dropped.
    m_hal.Answers[kFirmware] = {'T', '.', '5', 0, 'Y'};
    m_source.ReadDeviceInfo();
    EXPECT_EQ(m_source.GetFirmwareRevision(), "T.5");
}

// The lamp timer's row is in the template between the memory and the
// firmware rows, label and value hidden, and stays hidden: no lamp timer
// is read from the scanner.
TEST_F(AboutPageTest, TheLampTimerRowIsThereHidden)
{
    // The template is looked up in the module that owns the page window, through the window's
    // instance handle.
    plat::ui::DialogTemplate about;
    ASSERT_TRUE(plat::ui::FindDialogTemplate(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Page(), GWLP_HINSTANCE)),
                                             IDD_PAGE_ABOUT, &about));
    const auto& items = about.items;
    const auto value =
        std::find_if(items.begin(), items.end(), [](const auto& item) { return item.id == IDC_ABOUT_LAMP_TIMER; });
    ASSERT_NE(value, items.end());
    // At least three items on each side keep value - 2 and value + 2 inside the item list.
    ASSERT_GE(value - items.begin(), 3);
    ASSERT_GE(items.end() - value, 3);
    // Label and value, between the memory row and the firmware row.
    EXPECT_EQ((value - 1)->text, u"Lamp off timer:");
    EXPECT_TRUE((value - 1)->hidden);
    EXPECT_TRUE(value->hidden);
    EXPECT_EQ((value - 2)->id, IDC_ABOUT_MEMORY);
    EXPECT_EQ((value + 2)->id, IDC_ABOUT_FIRMWARE);
    EXPECT_FALSE((value + 2)->hidden);

    // The control exists as a window, yet it stays hidden, and a refresh does not show it.
    ASSERT_NE(Item(IDC_ABOUT_LAMP_TIMER), nullptr);
    EXPECT_FALSE(IsWindowVisible(Item(IDC_ABOUT_LAMP_TIMER)));
    Refresh();
    EXPECT_FALSE(IsWindowVisible(Item(IDC_ABOUT_LAMP_TIMER)));
}

// Each row feeds one refresh. In the features byte, 0x80 makes the front background Black and 0x40
// the back one. Memory is bytes 2-3 low first, so {0x00, 0x01} is 256 MBytes. The counter is four
// bytes low first, so {1, 0, 0, 1} is 16777217 and all 0xFF is 4294967295.
TEST_F(AboutPageTest, EachRefreshShowsWhatTheScannerAnswersNow)
{
    struct Row {
        BYTE features;
        const char16_t* front;
        const char16_t* back;
        std::vector<BYTE> memory; // bytes 2-3
        const char16_t* memoryText;
        std::vector<BYTE> counter;
        const char16_t* counterText;
    };
    const Row rows[] = {
        {0x80, u"Black", u"White", {0x40, 0x00}, u"64 MBytes", {0x39, 0x30, 0, 0}, u"12345"},
        {0x40, u"White", u"Black", {0x00, 0x01}, u"256 MBytes", {0, 0, 0, 0}, u"0"},
        {0xC0, u"Black", u"Black", {0, 0}, u"0 MBytes", {0xFF, 0xFF, 0xFF, 0xFF}, u"4294967295"},
        {0x3F, u"White", u"White", {0x80, 0x00}, u"128 MBytes", {1, 0, 0, 1}, u"16777217"},
    };
    ASSERT_TRUE(ChooseTab(IDS_TAB_ABOUT));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.features);
        // Byte 1 is zero in every row.
        m_hal.Answers[kSupportInfo] = {row.features, 0, row.memory[0], row.memory[1]};
        m_hal.Answers[kCounter] = row.counter;
        Refresh();
        EXPECT_EQ(Text(IDC_ABOUT_FRONT_BACKGROUND), row.front);
        EXPECT_EQ(Text(IDC_ABOUT_BACK_BACKGROUND), row.back);
        EXPECT_EQ(Text(IDC_ABOUT_MEMORY), row.memoryText);
        EXPECT_EQ(Text(IDC_ABOUT_PAGE_COUNTER), row.counterText);
    }

    // Coming back to the tab asks again.
    m_hal.Answers[kCounter] = {7};
    ShowPage(IDS_TAB_ABOUT);
    EXPECT_EQ(Text(IDC_ABOUT_PAGE_COUNTER), u"7");
}

// The support request fails while the counter answer changes from 3 to 4. The page still shows 3,
// so the failure stops the whole refresh. The unchanged handler exception count shows nothing
// escaped to the window's handlers.
TEST_F(AboutPageTest, AServiceThatFailsTheRequestLeavesThePageAsItWas)
{
    m_hal.Answers[kCounter] = {3};
    ASSERT_TRUE(ChooseTab(IDS_TAB_ABOUT));
    ASSERT_EQ(Text(IDC_ABOUT_PAGE_COUNTER), u"3");
    const size_t thrown = plat::ui::HandlerExceptionCount();
    m_hal.Answers[kCounter] = {4};
    m_hal.Results[kSupportInfo] = E_FAIL;
    Refresh();
    EXPECT_EQ(Text(IDC_ABOUT_PAGE_COUNTER), u"3");
    EXPECT_EQ(plat::ui::HandlerExceptionCount(), thrown);
    // With the failure cleared, the next refresh reads the new counter.
    m_hal.Results.clear();
    Refresh();
    EXPECT_EQ(Text(IDC_ABOUT_PAGE_COUNTER), u"4");
}

// Under the default common controls, the support text is hidden and a link control takes its
// place. The link carries the support address in an anchor, sits 7 pixels from the page's left
// edge, spans the text's width and height, and uses the page's font.
TEST_F(AboutPageTest, CommonControlsSixShowTheLinkAtThePagesLeftMargin)
{
    CatchOpenedDocuments();
    HWND text = Item(IDC_ABOUT_SUPPORT_TEXT);
    HWND link = Item(IDC_ABOUT_SUPPORT_LINK);
    ASSERT_NE(link, nullptr);
    EXPECT_FALSE(GetWindowLongW(text, GWL_STYLE) & WS_VISIBLE);
    EXPECT_NE(WindowText(link).find(u"<a href=\"" + std::u16string(kSupportAddress) + u"\">"), std::u16string::npos);
    EXPECT_TRUE(GetWindowLongW(link, GWL_STYLE) & WS_TABSTOP);
    RECT textArea{};
    RECT linkArea{};
    GetWindowRect(text, &textArea);
    GetWindowRect(link, &linkArea);
    RECT pageArea{};
    GetWindowRect(Page(), &pageArea);
    EXPECT_EQ(linkArea.left - pageArea.left, 7);
    EXPECT_EQ(linkArea.right - linkArea.left, textArea.right - textArea.left);
    EXPECT_EQ(linkArea.top, textArea.top);
    EXPECT_EQ(linkArea.bottom, textArea.bottom);
    EXPECT_EQ(SendMessageW(link, WM_GETFONT, 0, 0), SendMessageW(Page(), WM_GETFONT, 0, 0));

    // A click on the link reaches the shell opener with the bare address.
    ASSERT_TRUE(ChooseTab(IDS_TAB_ABOUT));
    ASSERT_TRUE(plat::ui::Click(link));
    EXPECT_EQ(NextOpenedDocument(), Utf16ToUtf8(kSupportAddress));
}

// The old version 5.82, and a version query that fails, are both tried. In both cases no link
// control is made, and the static text, with SS_NOTIFY, takes the click.
TEST_F(AboutPageTest, OlderOrSilentCommonControlsLeaveTheTextToBeClicked)
{
    CatchOpenedDocuments();
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "no version" : "version 5.82");
        // This is set on each pass before Reopen, so the dialog is rebuilt under that version.
        plat::ui::SetCommonControlsVersion(5, 82);
        plat::ui::SetCommonControlsVersionFails(fails);
        Reopen();
        EXPECT_EQ(Item(IDC_ABOUT_SUPPORT_LINK), nullptr);
        HWND text = Item(IDC_ABOUT_SUPPORT_TEXT);
        EXPECT_TRUE(GetWindowLongW(text, GWL_STYLE) & SS_NOTIFY);
        ASSERT_TRUE(ChooseTab(IDS_TAB_ABOUT));
        EXPECT_TRUE(IsWindowVisible(text));
        ASSERT_TRUE(plat::ui::Click(text));
        EXPECT_EQ(NextOpenedDocument(), Utf16ToUtf8(kSupportAddress));
    }
}

} // namespace
