/*
 * Tests cli::Parse through a wrapper that records each option the taker accepts as "key=value;"
 * and captures both streams, so each case compares what was taken, the operands left and what was
 * written. The first table covers the ways getopt_long reads options and operands. The second
 * covers the endings: help and version on the output with status 0, and a mistake as one line plus
 * a pointer to --help with status 2. The last test calls the value checkers of OptionValues.h
 * directly.
 */
#include "tools/cli/CommandLine.h"
#include "tools/cli/OptionValues.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// The values are what the taken string shows: kList is 0, kDpi 1 and kOut 2, so "0=;2=x y;" reads
// --list and then --out with "x y".
enum Key { kList, kDpi, kOut };

const cli::Program kProgram{"tool", "usage: tool [--list] [--dpi N] [--out DIR] FILE...\n"};
// --dpi has no letter, so -d is an unknown option here, while -L and -o are the shared letters.
const std::vector<cli::Option> kOptions = {
    {"list", false, kList, cli::kListLetter}, {"dpi", true, kDpi}, {"out", true, kOut, cli::kOutLetter}};

struct Outcome {
    cli::Parsed parsed;
    std::string taken; // "key=value;" for each option taken
    std::string out;
    std::string err;
};

// The taker checks only --dpi, against the set of resolutions, and accepts any other key as given.
// A rejected value is returned as the problem and never reaches `taken`.
Outcome Parse(const std::vector<std::string>& args, cli::Operands order = cli::Operands::Anywhere)
{
    Outcome run;
    std::ostringstream out, err;
    run.parsed = cli::Parse(
        kProgram, args, kOptions,
        [&](int key, const std::string& value) -> std::string {
            long dpi = 0;
            if (key == kDpi) {
                const std::string problem = cli::NumberOneOf(value, {100, 150, 200, 300, 400, 500, 600}, &dpi);
                if (!problem.empty())
                    return problem;
            }
            // This is reached only after a value passes, so `taken` lists the options in the order
            // getopt_long hands them over.
            run.taken += std::to_string(key) + "=" + value + ";";
            return {};
        },
        out, err, order);
    run.out = out.str();
    run.err = err.str();
    return run;
}

// "--li" is an unambiguous prefix of --list. "--" makes a later "--list" an operand. AfterOptions
// stops at "set", so "--out x" stays as operands. "-Lox" bundles -L with -o and its value "x".
// "-o=b" takes "=b" as its value, which gives "2==b;".
TEST(CommandLineTest, OptionsAndOperandsAreReadAsGetoptLongReadsThem)
{
    const struct {
        std::vector<std::string> args;
        cli::Operands order;
        std::string taken;
        std::vector<std::string> operands;
    } cases[] = {
        {{"--dpi", "150", "a"}, cli::Operands::Anywhere, "1=150;", {"a"}},
        {{"--dpi=150", "a"}, cli::Operands::Anywhere, "1=150;", {"a"}},
        {{"a", "--list", "b", "--out=x y"}, cli::Operands::Anywhere, "0=;2=x y;", {"a", "b"}},
        {{"--li", "a"}, cli::Operands::Anywhere, "0=;", {"a"}},
        {{"--", "--list"}, cli::Operands::Anywhere, "", {"--list"}},
        {{"--list", "set", "--out", "x"}, cli::Operands::AfterOptions, "0=;", {"set", "--out", "x"}},
        {{"-L", "-o", "x y", "a"}, cli::Operands::Anywhere, "0=;2=x y;", {"a"}},
        {{"-Lox", "a", "-o=b"}, cli::Operands::Anywhere, "0=;2=x;2==b;", {"a"}},
        {{}, cli::Operands::Anywhere, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome run = Parse(c.args, c.order);
        // On failure, the error output shows which mistake Parse reported.
        EXPECT_FALSE(run.parsed.exitCode.has_value()) << run.err;
        EXPECT_EQ(run.taken, c.taken);
        EXPECT_EQ(run.parsed.operands, c.operands);
        // Joining the two outputs checks that both are empty in one comparison.
        EXPECT_EQ(run.out + run.err, "");
    }
}

// "a --help --bogus" and "-V --bogus" end with 0 and an empty error output, so help or version
// wins over a later unknown option. "--bogus=1" is named without its value, and "abc" gets the
// same set message as an out-of-set number.
TEST(CommandLineTest, HelpAndVersionGoToTheOutputAndEndWellAnythingWrongIsNamed)
{
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string out; // the start of it
        std::string err; // the first line
    } cases[] = {
        {{"--help"}, 0, "usage: tool", ""},
        {{"a", "--help", "--bogus"}, 0, "usage: tool", ""},
        {{"--version"}, 0, "tool (qbk24) ", ""},
        {{"-h"}, 0, "usage: tool", ""},
        {{"-V", "--bogus"}, 0, "tool (qbk24) ", ""},
        {{"-o"}, 2, "", "tool: -o needs a value"},
        {{"-d", "x"}, 2, "", "tool: unknown option -d"},
        {{"--bogus"}, 2, "", "tool: unknown option --bogus"},
        {{"--bogus=1"}, 2, "", "tool: unknown option --bogus"},
        {{"-x"}, 2, "", "tool: unknown option -x"},
        {{"--dpi"}, 2, "", "tool: --dpi needs a value"},
        {{"--list=yes"}, 2, "", "tool: --list takes no value"},
        {{"--dpi", "30"}, 2, "", "tool: --dpi: 30 is not one of 100, 150, 200, 300, 400, 500, 600"},
        {{"--dpi=abc"}, 2, "", "tool: --dpi: abc is not one of 100, 150, 200, 300, 400, 500, 600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Outcome run = Parse(c.args);
        ASSERT_TRUE(run.parsed.exitCode.has_value());
        EXPECT_EQ(*run.parsed.exitCode, c.exitCode);
        // rfind(prefix, 0) == 0 is a starts-with test: only the start of the usage or version text
        // is fixed.
        EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
        // The mistake in one line and where the usage is, not the usage itself.
        EXPECT_EQ(run.err, c.err.empty() ? "" : c.err + "\nTry 'tool --help' for more information.\n");
    }
}

// NumberFrom gives "" and the number when it is in range; "10" is out of range and "7x" has
// trailing characters, and both name the range. ListInWords with a limit of 3 gives five items as
// the first two, "..." and the last one, and gives three items whole.
TEST(CommandLineTest, ValuesOutOfTheirSetAreNamedWithTheSet)
{
    long number = 0;
    size_t index = 0;
    EXPECT_EQ(cli::NumberFrom("7", 1, 9, &number), "");
    EXPECT_EQ(number, 7);
    EXPECT_EQ(cli::NumberFrom("10", 1, 9, &number), "10 is not a number from 1 to 9");
    EXPECT_EQ(cli::NumberFrom("7x", 1, 9, &number), "7x is not a number from 1 to 9");
    EXPECT_EQ(cli::NameOneOf("gray", {"bw", "gray", "color"}, &index), "");
    EXPECT_EQ(index, 1u);
    EXPECT_EQ(cli::NameOneOf("grey", {"bw", "gray", "color"}, &index), "grey is not one of bw, gray, color");
    EXPECT_EQ(cli::ListInWords({"1", "2", "3", "4", "5"}, 3), "1, 2, ..., 5");
    EXPECT_EQ(cli::ListInWords({"1", "2", "3"}, 3), "1, 2, 3");
}

} // namespace
