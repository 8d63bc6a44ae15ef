#pragma once

#include <memory>
#include <optional>
#include <string>

struct termios;

namespace foliator {

class SignalWatch;

// The person at the printer: what to do is told on the terminal (standard
// error when there is none), progress goes to standard error, and the answer
// is one line from the terminal, else from standard input.
class OperatorConsole {
public:
    virtual ~OperatorConsole() = default;
    virtual void tell(const std::string& text) = 0;
    virtual void note(const std::string& line) = 0;
    // One line that changes in place while a job is followed: each call
    // replaces the last; the next note or tell starts below it. Where it
    // cannot change in place (a log), a line goes out when `kind` changes.
    virtual void status(const std::string& line, const std::string& kind) = 0;
    // Whether a line can be read at all: a terminal, or a standard input that
    // is open for reading, not at its end and not the document itself.
    virtual bool can_answer(bool input_is_document) = 0;
    // Drops what was typed on the terminal so far, so that a key pressed
    // early does not answer the next question.
    virtual void discard_typed() = 0;
    // The next line without its line end; nothing at the end of the input or
    // when a signal asks the program to end.
    virtual std::optional<std::string> read_line() = 0;
};

class HostOperatorConsole : public OperatorConsole {
public:
    // A signal that `signals` sees ends the wait for the line.
    explicit HostOperatorConsole(SignalWatch* signals);
    ~HostOperatorConsole() override;
    HostOperatorConsole(const HostOperatorConsole&) = delete;
    HostOperatorConsole& operator=(const HostOperatorConsole&) = delete;

    void tell(const std::string& text) override;
    void note(const std::string& line) override;
    void status(const std::string& line, const std::string& kind) override;
    bool can_answer(bool input_is_document) override;
    void discard_typed() override;
    std::optional<std::string> read_line() override;

private:
    void end_status();
    // Keys typed while a job is followed are not echoed: they would break
    // the line that changes in place, and they are dropped anyway.
    void stop_echo();
    void restore_echo();

    SignalWatch* signals_;
    int terminal_ = -1;
    bool status_on_terminal_ = false;
    bool status_shown_ = false;
    std::size_t status_rows_ = 0; // the terminal's rows the status line takes
    std::string last_status_;
    std::string last_kind_;
    bool echo_stopped_ = false;
    std::unique_ptr<termios> saved_modes_;
};

} // namespace foliator
