// Starting a program under test on Windows, with a time limit so that a wait
// for a key fails the test instead of hanging it. The program runs without a
// console: given the test's own, it would wait for a key typed there,
// whatever its standard input.
#include "run_program.h"

#include <thread>
#include <windows.h>

namespace {

constexpr DWORD TIME_LIMIT_MS = 20000;

std::wstring widen(const std::string& text) {
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, &wide[0], length);
    return wide;
}

// Quotes one argument so that the runtime's parser gives it back unchanged.
// Plain words stay unquoted, so that wildcards in them are expanded.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        text.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        text.push_back(c);
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

// Names the step that failed and the system's error code, such as
// "CreateProcessW: error 1450".
std::string failed_step(const char* step) {
    return std::string(step) + ": error " + std::to_string(GetLastError());
}

} // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, Input input) {
    RunResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    if (!CreatePipe(&output_read, &output_write, &inherit, 0)) {
        result.not_started = failed_step("CreatePipe");
        return result;
    }
    SetHandleInformation(output_read, HANDLE_FLAG_INHERIT, 0);
    if (input == Input::open_pipe) {
        if (!CreatePipe(&input_read, &input_write, &inherit, 0)) {
            result.not_started = failed_step("CreatePipe");
        }
        SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    } else {
        input_read = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                 OPEN_EXISTING, 0, nullptr);
    }

    HANDLE null_output = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     &inherit, OPEN_EXISTING, 0, nullptr);

    std::wstring command_line;
    for (const std::string& argument : arguments) {
        command_line += (command_line.empty() ? L"" : L" ") + quoted(widen(argument));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = output_write;
    startup.hStdError = null_output;
    PROCESS_INFORMATION process{};
    const BOOL started =
        result.not_started.empty() &&
        CreateProcessW(widen(program).c_str(), &command_line[0], nullptr, nullptr, TRUE,
                       DETACHED_PROCESS, nullptr, widen(folder).c_str(), &startup, &process);
    if (!started && result.not_started.empty()) {
        result.not_started = failed_step("CreateProcessW");
    }
    CloseHandle(output_write);
    CloseHandle(input_read);
    CloseHandle(null_output);
    // Read while the program runs: one that fills the pipe would otherwise
    // never end. The pipe reports its end once the program has exited.
    std::thread reader([&result, output_read] {
        char buffer[4096];
        DWORD count = 0;
        while (ReadFile(output_read, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            result.output.append(buffer, count);
        }
    });
    if (started) {
        if (WaitForSingleObject(process.hProcess, TIME_LIMIT_MS) == WAIT_TIMEOUT) {
            result.timed_out = true;
            TerminateProcess(process.hProcess, 255);
            WaitForSingleObject(process.hProcess, INFINITE);
        }
        DWORD status = 0;
        GetExitCodeProcess(process.hProcess, &status);
        if (!result.timed_out) {
            result.status = static_cast<int>(status);
        }
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    reader.join();
    CloseHandle(output_read);
    if (input_write != nullptr) {
        CloseHandle(input_write);
    }
    return result;
}
