// TerminalProgress: what a long operation's progress calls draw on a terminal stream.
#include "TerminalProgress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string contents(FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string text;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) text += char(c);
    return text;
}

int count(const std::string& text, const std::string& part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(TerminalProgressTest, DrawsEachPercentOnceAndEndsTheLineAtProgress) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        TerminalProgress progress(stream);
        progress.setLabelText("Generating image...");
        progress.setRange(0, 3);
        for (int row = 0; row < 4; ++row) progress.setPosition(row);
        progress.setPosition(0);  // the reset at the end is not drawn as 0 %
        progress.setLabelText("Progress");
    }
    const std::string text = contents(stream);
    std::fclose(stream);
    EXPECT_EQ(count(text, "\rGenerating image..."), 4) << text;
    EXPECT_EQ(count(text, "  0%"), 1) << text;
    EXPECT_EQ(count(text, " 33%"), 1) << text;
    EXPECT_EQ(count(text, " 66%"), 1) << text;
    EXPECT_EQ(count(text, "100%"), 1) << text;
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(count(text, "\n"), 1) << text;
}

TEST(TerminalProgressTest, NewLabelStartsANewLine) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        TerminalProgress progress(stream);
        progress.setLabelText("Loading Volume Data...");
        progress.setRange(0, 100);
        progress.setPosition(50);
        progress.setLabelText("Calculating gradients...");
        progress.setRange(0, 10);
        progress.setPosition(10);
    }
    const std::string text = contents(stream);
    std::fclose(stream);
    EXPECT_NE(text.find("Loading Volume Data..."), std::string::npos);
    EXPECT_NE(text.find(" 50%\n\rCalculating gradients..."), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n') << "the destructor ends an open line";
}

TEST(TerminalProgressTest, NothingDrawnWithoutPositions) {
    FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    {
        TerminalProgress progress(stream);
        progress.setLabelText("Generating image...");
        progress.setLabelText("Progress");
    }
    EXPECT_EQ(contents(stream), "");
    std::fclose(stream);
}
