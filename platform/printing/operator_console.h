#pragma once

#include <optional>
#include <string>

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
    std::optional<std::string> read_line() override;

private:
    SignalWatch* signals_;
    int terminal_ = -1;
};

} // namespace foliator
