// Starting a program under test on Windows, with a time limit so that a wait
// for a key fails the test instead of hanging it. The program runs without a
// console: given the test's own, it would wait for a key typed there,
// whatever its standard input.
#include "run_program.h"

#include "windows/layer.h"

#include <thread>
#include <windows.h>

namespace {

constexpr DWORD TIME_LIMIT_MS = 20000;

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

// The handles that the program inherits, and the ends kept here.
struct ChildHandles {
    HANDLE output_read = nullptr;
    HANDLE output_write = nullptr;
    HANDLE input_read = nullptr;
    HANDLE input_write = nullptr;
    HANDLE null_output = nullptr;
};

// Opens the program's standard handles: its output a pipe, its errors the
// null device, its input the null device or a pipe left open and silent.
// The failed step, or "".
std::string open_handles(Input input, ChildHandles& handles) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!CreatePipe(&handles.output_read, &handles.output_write, &inherit, 0)) {
        return failed_step("CreatePipe");
    }
    SetHandleInformation(handles.output_read, HANDLE_FLAG_INHERIT, 0);
    std::string failed;
    if (input == Input::open_pipe) {
        if (!CreatePipe(&handles.input_read, &handles.input_write, &inherit, 0)) {
            failed = failed_step("CreatePipe");
        }
        SetHandleInformation(handles.input_write, HANDLE_FLAG_INHERIT, 0);
    } else {
        handles.input_read = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherit, OPEN_EXISTING, 0, nullptr);
    }
    handles.null_output = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
    return failed;
}

std::wstring command_line_of(const std::vector<std::string>& arguments) {
    std::wstring command_line;
    for (const std::string& argument : arguments) {
        command_line += (command_line.empty() ? L"" : L" ") + quoted(widen(argument));
    }
    return command_line;
}

// Starts the program detached from any console, with the handles given.
bool start_process(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const ChildHandles& handles,
                   PROCESS_INFORMATION& process) {
    std::wstring command_line = command_line_of(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles.input_read;
    startup.hStdOutput = handles.output_write;
    startup.hStdError = handles.null_output;
    return CreateProcessW(widen(program).c_str(), &command_line[0], nullptr, nullptr, TRUE,
                          DETACHED_PROCESS, nullptr, widen(folder).c_str(), &startup,
                          &process) != 0;
}

// Waits for the program within the limit, ends it past the limit, and
// records how it ended.
void wait_within_limit(const PROCESS_INFORMATION& process, RunResult& result) {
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

} // namespace

RunResult run_program(const std::string& program, const std::vector<std::string>& arguments,
                      const std::string& folder, Input input) {
    RunResult result;
    ChildHandles handles;
    result.not_started = open_handles(input, handles);
    if (handles.output_read == nullptr) {
        return result;
    }
    PROCESS_INFORMATION process{};
    const bool started =
        result.not_started.empty() && start_process(program, arguments, folder, handles, process);
    if (!started && result.not_started.empty()) {
        result.not_started = failed_step("CreateProcessW");
    }
    CloseHandle(handles.output_write);
    CloseHandle(handles.input_read);
    CloseHandle(handles.null_output);
    // Read while the program runs: one that fills the pipe would otherwise
    // never end. The pipe reports its end once the program has exited.
    std::thread reader([&result, output_read = handles.output_read] {
        char buffer[4096];
        DWORD count = 0;
        while (ReadFile(output_read, buffer, sizeof buffer, &count, nullptr) && count > 0) {
            result.output.append(buffer, count);
        }
    });
    if (started) {
        wait_within_limit(process, result);
    }
    reader.join();
    CloseHandle(handles.output_read);
    if (handles.input_write != nullptr) {
        CloseHandle(handles.input_write);
    }
    return result;
}
