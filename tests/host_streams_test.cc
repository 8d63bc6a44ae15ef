#include "platform/process/host_signals.h"
#include "platform/process/host_streams.h"
#include "support/latin1_locale.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <csignal>
#include <pty.h>
#include <thread>
#include <unistd.h>

namespace foliator {
namespace {

using namespace std::chrono_literals;

// Holds two pipes; the streams get input[0] and output[1], and the test plays the other side with
// input[1] and output[0]. An entry of -1 means there is nothing to close.
struct PipeStreams : ::testing::Test {
    HostSignals signals;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    void SetUp() override {
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(pipe(output), 0);
    }
    void TearDown() override {
        // A test that closes an end itself must set its entry to -1, or this loop would close the
        // same number again, which may by then belong to another descriptor.
        for (int fd : {input[0], input[1], output[0], output[1]})
            if (fd >= 0) close(fd);
    }
};

TEST_F(PipeStreams, RedirectedInputAndOutput) {
    HostStreams streams(input[0], output[1]);
    EXPECT_FALSE(streams.input_is_console());
    EXPECT_FALSE(streams.output_is_console());

    std::string text = "a\r\n\xff";
    ASSERT_EQ(write(input[1], text.data(), text.size()), 4);
    // End of input is reported only once no write end is open, so without this close the fifth
    // read would block.
    close(input[1]);
    input[1] = -1;
    EXPECT_EQ(streams.read_input_byte(), 'a');
    EXPECT_EQ(streams.read_input_byte(), 13);
    EXPECT_EQ(streams.read_input_byte(), 10);
    // Bytes come back as 0 to 255, so 0xFF cannot be mistaken for a negative result such as
    // end_of_input.
    EXPECT_EQ(streams.read_input_byte(), 255);
    EXPECT_EQ(streams.read_input_byte(), StdStreams::end_of_input);
    EXPECT_EQ(streams.read_input_byte(), StdStreams::end_of_input);

    const std::uint8_t bytes[] = {'o', 'k', 0, 200};
    streams.write_output(bytes);
    streams.flush_output(); // output is gathered until then
    char back[8];
    ASSERT_EQ(read(output[0], back, sizeof back), 4);
    EXPECT_EQ(std::string(back, 4), std::string("ok\0\xc8", 4));
}

// Answers are text in the locale's set: its characters that code page 437
// has become those codes; every other byte stands, so \202 is still é.
// A character that code page 437 lacks is read as '?' and kept whole in
// UTF-8 for the name that holds it; bytes that form no character stand.
TEST(HostStreams, AnswersAreReadAsTextInTheLocalesSet) {
    const std::string long_run(4095, 'a'); // a character across two reads
    struct Case {
        const char* what;
        LocaleCharset set;
        std::string bytes;
        std::string read;
        std::string foreign = {}; // what each '?' stood for, in order
    } cases[] = {
        {"UTF-8", LocaleCharset(), "r\xC3\xA9sum\xC3\xA9.txt\n", "r\x82sum\x82.txt\n"},
        {"code page bytes", LocaleCharset(), "\202\xC3x\xC3", "\x82\xC3x\xC3"},
        {"characters the code page lacks", LocaleCharset(), "x\xE2\x82\xACy\xE2\x99\xAA?", "x?y??",
         "\xE2\x82\xAC|\xE2\x99\xAA|?|"},
        {"broken before a character", LocaleCharset(), "\xC3\xC3\xA9", "\xC3\x82"},
        {"across reads", LocaleCharset(), long_run + "\xC3\xA9", long_run + "\x82"},
        {"Latin-1", testing::latin1_charset(), "caf\xE9\x82\xC3\xA9", "caf\x82\x82??",
         "\xC3\x83|\xC2\xA9|"},
        {"Latin-1 sign the code page lacks", testing::latin1_charset(), "\xA4", "?", "\xC2\xA4|"},
        {"UTF-8 in the C locale", LocaleCharset::ascii(), "\xC3\xA9\xE9", "\x82\xE9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int input[2];
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(write(input[1], c.bytes.data(), c.bytes.size()),
                  static_cast<ssize_t>(c.bytes.size()));
        close(input[1]);
        HostStreams streams(input[0], 1);
        streams.read_answers_as_text(c.set);
        std::string read;
        std::string foreign;
        for (int byte; (byte = streams.read_input_byte()) >= 0;) {
            read.push_back(static_cast<char>(byte));
            if (byte == '?')
                foreign += (streams.foreign_character().empty()
                                ? "?"
                                : std::string(streams.foreign_character())) +
                           "|";
        }
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(foreign, c.foreign);
        close(input[0]);
    }
}

TEST_F(PipeStreams, OutputWaitsUntilTheNextReadOrFlush) {
    HostStreams streams(input[0], output[1]);
    // Without O_NONBLOCK the read of the still empty pipe below would hang instead of returning
    // -1.
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    const std::uint8_t prompt[] = {'N', '?', ' '};
    streams.write_output(prompt);
    char back[8];
    EXPECT_EQ(read(output[0], back, sizeof back), -1); // gathered, not yet sent
    ASSERT_EQ(write(input[1], "x", 1), 1);
    EXPECT_EQ(streams.read_input_byte(), 'x');
    // Reading waits for whoever feeds the input, who may wait for the prompt.
    ASSERT_EQ(read(output[0], back, sizeof back), 3);
    EXPECT_EQ(std::string(back, 3), "N? ");
}

TEST_F(PipeStreams, SignalInterruptsAWaitingRead) {
    HostStreams streams(input[0], output[1]);
    // The input pipe stays open and empty, so nothing but the signal seen through this wait can
    // end the read.
    streams.wait_through(HostWait(&signals));
    std::thread sender([] {
        std::this_thread::sleep_for(5ms);
        kill(getpid(), SIGINT);
    });
    EXPECT_EQ(streams.read_input_byte(), StdStreams::interrupted);
    EXPECT_EQ(signals.pending_ending_signal(), SIGINT);
    sender.join();
}

// A closed or full output stops nobody (SIGPIPE is ignored), but its first
// failure is kept for the end to tell.
TEST_F(PipeStreams, AFailingOutputIsNotFatalAndIsKept) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    close(output[0]);
    output[0] = -1;
    struct Case {
        const char* what;
        int fd;
        int error;
    } cases[] = {{"a closed pipe", output[1], EPIPE}, {"a full device", full, ENOSPC}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostStreams streams(input[0], c.fd);
        const std::uint8_t bytes[] = {'x'};
        streams.write_output(bytes);
        EXPECT_EQ(streams.output_error(), 0); // still in the buffer
        streams.flush_output();
        EXPECT_EQ(streams.output_error(), c.error);
        streams.write_output(bytes);
        streams.flush_output();
        EXPECT_EQ(streams.output_error(), c.error);
    }
    close(full);
}

TEST(HostStreams, TerminalIsTheConsole) {
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    HostStreams streams(slave, slave);
    EXPECT_TRUE(streams.input_is_console());
    EXPECT_TRUE(streams.output_is_console());
    close(master);
    close(slave);
}

} // namespace
} // namespace foliator
