#!/usr/bin/env python3
"""The Windows program as a user meets it: bmp2planes.exe run under Wine on a
pseudo-terminal, which Wine turns into the program's console, as Windows opens
one for a drop onto the icon.

    windows_console_test.py PROGRAM.exe LAUNCHER...
    windows_console_test.py --check-harness

LAUNCHER is the command that runs a Windows program (cmake/wine-run.sh with
its prefix and Wine). Every message must be on the screen before the wait,
the program must still be waiting a second later, one key without Enter must
end it without being echoed, and the exit status must be the message's. With
its input from NUL or a pipe, as in a batch file, or its output going into a
file, where nobody reads the message, it must not wait at all. A
conversion must end by itself, silently, with the right code.c. During the
wait the image is closed: Windows' del removes it.

A lone Shift or Ctrl, which must not end the wait, cannot be sent here: a
terminal sends no byte for it. Nor can Ctrl+C, which the terminal turns into
a signal before Wine sees it. The suite's own tests put those keys straight
into the console.

With --check-harness it checks itself instead: that a message whose last
bytes reach the terminal after the program has ended is read whole, and that
one cut short is not taken for the message.
"""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
from concurrent.futures import ThreadPoolExecutor
from typing import NamedTuple, Optional

# The first start in a new Wine prefix sets the prefix up.
START_LIMIT = 120.0
STILL_WAITING_AFTER = 1.0
END_LIMIT = 20.0

# The shipped example and the code.c it gives.
EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "examples")
with open(os.path.join(EXAMPLES, "arrow.bmp"), "rb") as example:
    ARROW = example.read()
with open(os.path.join(EXAMPLES, "arrow.code.c"), "rb") as example:
    ARROW_CODE = example.read()


def bitmap_header(width: int, height: int) -> bytes:
    header = bytearray(54)
    header[0:2] = b"BM"
    struct.pack_into("<IIII", header, 2, 54 + width * height * 3, 0, 54, 40)
    struct.pack_into("<IIHH", header, 18, width, height, 1, 24)
    return bytes(header)


DEEP = "d" * 150 + "/" + "e" * 150


class Case(NamedTuple):
    name: str
    images: list  # the arguments, as names in the image folder
    files: dict  # name in the image folder: its bytes
    message: Optional[str]  # None: a conversion, which prints nothing and does not wait
    status: int
    deep: bool = False  # program and image folders beyond MAX_PATH
    code_c_is_folder: bool = False
    key: bytes = b"x"  # what the terminal sends for the key pressed
    stdin: str = "console"  # or "null" (< NUL) or "pipe" (one left open)
    stdout: str = "console"  # or "file" (> out.txt), where nobody reads the message
    delete_while_waiting: str = ""  # an image that Windows' del must remove during the wait


CASES = [
    Case("no_image", [], {}, "Drag and drop a bitmap image over this program", 0),
    Case("two_images", ["arrow.bmp", "arrow.bmp"], {"arrow.bmp": ARROW},
         "Only one image at a time", 0),
    Case("not_a_bitmap", ["image.bmp"], {"image.bmp": b"PNG..."}, "NOT A BITMAP", 1),
    # A dropped image stays the user's to move or delete while the message shows.
    Case("image_closed_during_wait", ["image.bmp"], {"image.bmp": b"PNG..."}, "NOT A BITMAP", 1,
         delete_while_waiting="image.bmp"),
    Case("width_or_height", ["image.bmp"], {"image.bmp": bitmap_header(24, 1)},
         "WIDTH OR HEIGHT", 1),
    Case("weird_color", ["image.bmp"], {"image.bmp": bitmap_header(8, 1) + b"\x01\x01\x02"},
         "WEIRD COLOR", 1),
    Case("cannot_open_image", ["missing.bmp"], {}, "CANNOT OPEN IMAGE", 1),
    Case("cannot_write_output", ["arrow.bmp"], {"arrow.bmp": ARROW}, "CANNOT WRITE OUTPUT", 1,
         code_c_is_folder=True),
    # Keys that send several bytes, each of which Wine reads as one key.
    Case("f5", [], {}, "Drag and drop a bitmap image over this program", 0, key=b"\x1b[15~"),
    Case("escape", [], {}, "Drag and drop a bitmap image over this program", 0, key=b"\x1b"),
    Case("home", [], {}, "Drag and drop a bitmap image over this program", 0, key=b"\x1b[1~"),
    Case("input_from_null", [], {}, "Drag and drop a bitmap image over this program", 0,
         stdin="null"),
    Case("input_from_pipe", ["missing.bmp"], {}, "CANNOT OPEN IMAGE", 1, stdin="pipe"),
    Case("output_to_file", ["missing.bmp"], {}, "CANNOT OPEN IMAGE", 1, stdout="file"),
    Case("conversion", ["arrow.bmp"], {"arrow.bmp": ARROW}, None, 0),
    Case("conversion_beyond_max_path", ["arrow.bmp"], {"arrow.bmp": ARROW}, None, 0, deep=True),
]

CONTROL_SEQUENCE = re.compile(r"\x1b\[([0-?]*)[ -/]*([@-~])")
OS_COMMAND = re.compile(r"\x1b\][^\x07\x1b]*(\x07|\x1b\\)")


class Screen:
    """The text a terminal shows for what was written to it, and its cursor."""

    def __init__(self, data: bytes):
        self.rows = {}
        self.row = 0
        self.column = 0
        self._write(data.decode("utf-8", "replace"))

    def text(self) -> str:
        last = max((row for row, cells in self.rows.items() if cells), default=-1)
        lines = []
        for row in range(last + 1):
            cells = self.rows.get(row, {})
            width = max(cells, default=-1) + 1
            lines.append("".join(cells.get(column, " ") for column in range(width)).rstrip())
        return "\n".join(lines)

    def _put(self, character: str) -> None:
        self.rows.setdefault(self.row, {})[self.column] = character
        self.column += 1

    def _erase_line_from(self, column: int) -> None:
        cells = self.rows.get(self.row, {})
        for key in [key for key in cells if key >= column]:
            del cells[key]

    def _sequence(self, parameters: str, final: str) -> None:
        if parameters.startswith("?") or final == "m":
            return  # cursor visibility, modes and colours show no text
        numbers = [int(part) if part else 0 for part in parameters.split(";")]
        count = max(numbers[0], 1)
        if final == "C":
            self.column += count
        elif final == "D":
            self.column = max(self.column - count, 0)
        elif final == "A":
            self.row = max(self.row - count, 0)
        elif final == "B":
            self.row += count
        elif final == "G":
            self.column = count - 1
        elif final in "Hf":
            self.row = count - 1
            self.column = max(numbers[1] if len(numbers) > 1 else 1, 1) - 1
        elif final == "K" and numbers[0] == 0:
            self._erase_line_from(self.column)
        elif final == "K" and numbers[0] == 2:
            self._erase_line_from(0)
        elif final == "J" and numbers[0] == 2:
            self.rows = {}
        else:
            raise ValueError(f"unexpected terminal sequence ESC[{parameters}{final}")

    def _write(self, text: str) -> None:
        position = 0
        while position < len(text):
            character = text[position]
            if character == "\x1b":
                match = CONTROL_SEQUENCE.match(text, position) or OS_COMMAND.match(text, position)
                if match is None:
                    raise ValueError(f"unexpected escape {text[position:position + 8]!r}")
                if match.re is CONTROL_SEQUENCE:
                    self._sequence(match.group(1), match.group(2))
                position = match.end()
                continue
            if character == "\r":
                self.column = 0
            elif character == "\n":
                self.row += 1
            elif character == "\b":
                self.column = max(self.column - 1, 0)
            elif character == "\x07":
                pass
            elif character < " ":
                raise ValueError(f"unexpected control character {character!r}")
            else:
                self._put(character)
            position += 1


class Console:
    """One run of the program with a pseudo-terminal as its console."""

    def __init__(self, command: list, folder: str, stdin: str = "console",
                 stdout: Optional[str] = None):
        """`stdout`: a file to write the output into instead of the terminal."""
        self.output = b""
        self.closed = False  # every process has closed the terminal
        self.master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        given = {"console": slave, "null": subprocess.DEVNULL, "pipe": subprocess.PIPE}[stdin]
        output = slave if stdout is None else open(stdout, "wb")
        self.process = subprocess.Popen(command, stdin=given, stdout=output, stderr=slave,
                                        cwd=folder, start_new_session=True)
        os.close(slave)
        if stdout is not None:
            output.close()

    def screen(self) -> Screen:
        return Screen(self.output)

    def read_for(self, seconds: float, until=None) -> bool:
        """Collects output for `seconds`, or until `until()` holds."""
        deadline = time.monotonic() + seconds
        while True:
            if until is not None and until():
                return True
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            if self.closed:  # Wine may close it a moment before its process ends
                time.sleep(min(left, 0.05))
                continue
            ready, _, _ = select.select([self.master], [], [], min(left, 0.05))
            if ready:
                try:
                    data = os.read(self.master, 4096)
                except OSError:  # EIO: no process has the terminal open
                    data = b""
                self.closed = not data
                self.output += data

    def ended(self) -> bool:
        return self.process.poll() is not None

    def read_to_end(self) -> None:
        """Once the program has ended, what Wine's console still passes on:
        the last bytes may arrive after the exit, and only the end of file
        says that nothing more will."""
        self.read_for(END_LIMIT, lambda: self.closed)

    def wait_for_end(self, seconds: float) -> Optional[int]:
        if self.read_for(seconds, self.ended):
            self.read_to_end()
        return self.process.poll()

    def close(self) -> None:
        # The whole session, which holds whatever the run started.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()
        if self.process.stdin is not None:
            self.process.stdin.close()
        os.close(self.master)


def windows_path(path: str) -> str:
    return "Z:" + path.replace("/", "\\")


def run_case(case: Case, program: str, launcher: list) -> list:
    """The faults found, or an empty list."""
    root = tempfile.mkdtemp(prefix="bmp2planes-console-")
    try:
        bin_folder = os.path.join(root, DEEP, "bin") if case.deep else os.path.join(root, "bin")
        art = os.path.join(root, DEEP, "art") if case.deep else os.path.join(root, "art")
        work = os.path.join(root, "work")
        for folder in (bin_folder, art, work):
            os.makedirs(folder)
        copy = shutil.copy(program, bin_folder)
        for name, data in case.files.items():
            with open(os.path.join(art, name), "wb") as file:
                file.write(data)
        code_c = os.path.join(bin_folder, "code.c")
        if case.code_c_is_folder:
            os.mkdir(code_c)
        arguments = [windows_path(os.path.join(art, name)) for name in case.images]
        out_txt = os.path.join(work, "out.txt") if case.stdout == "file" else None
        console = Console(launcher + [copy] + arguments, work, case.stdin, out_txt)
        try:
            if out_txt is not None:
                return check_output_to_file(case, console, out_txt)
            return check(case, console, code_c, lambda: delete_during_wait(case, launcher, art))
        finally:
            console.close()
    finally:
        shutil.rmtree(root)


def check_output_to_file(case: Case, console: Console, out_txt: str) -> list:
    """With its output in a file, nobody has read the message: no wait."""
    status = console.wait_for_end(START_LIMIT)
    if status is None:
        return [f"still running after {START_LIMIT:.0f} s: it waits"]
    with open(out_txt, "rb") as file:
        written = file.read().decode("utf-8", "replace")
    faults = [] if written == case.message else [f"out.txt holds {written!r}"]
    if status != case.status:
        faults.append(f"status {status}, not {case.status}")
    return faults


def delete_during_wait(case: Case, launcher: list, art: str) -> list:
    """Deletes the image as Windows would, during the wait: a program still
    holding it open keeps it from being deleted."""
    if not case.delete_while_waiting:
        return []
    image = os.path.join(art, case.delete_while_waiting)
    subprocess.run(launcher + ["cmd", "/c", "del", windows_path(image)], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=START_LIMIT)
    return [f"del could not delete {case.delete_while_waiting} during the wait: still open?"] \
        if os.path.exists(image) else []


def check(case: Case, console: Console, code_c: str, during_wait=lambda: []) -> list:
    faults = []
    if case.message is None:
        status = console.wait_for_end(START_LIMIT)
        if status is None:
            return [f"still running after {START_LIMIT:.0f} s: it waits"]
        text = console.screen().text()
        if text:
            faults.append(f"printed {text!r}")
        try:
            with open(code_c, "rb") as file:
                written = file.read()
        except OSError:
            written = b"<missing>"
        if written != ARROW_CODE:
            faults.append(f"code.c holds {written!r}")
    else:
        def shown() -> bool:
            return console.screen().text() == case.message

        console.read_for(START_LIMIT, lambda: shown() or console.ended())
        if console.ended():
            console.read_to_end()
        if not shown():
            return [f"showed {console.screen().text()!r} instead of the message"]
        if case.stdin != "console":
            status = console.wait_for_end(END_LIMIT)
            if status is None:
                return [f"waited for a key with its input from {case.stdin}"]
            return [] if status == case.status else [f"status {status}, not {case.status}"]
        if console.ended():
            return ["ended without waiting for a key"]
        console.read_for(STILL_WAITING_AFTER)
        if console.ended():
            return [f"stopped waiting by itself within {STILL_WAITING_AFTER} s"]
        faults += during_wait()
        os.write(console.master, case.key)
        status = console.wait_for_end(END_LIMIT)
        if status is None:
            return [f"the key {case.key!r}, without Enter, did not end it within {END_LIMIT:.0f} s"]
        screen = console.screen()
        if screen.text() != case.message:
            faults.append(f"the screen then showed {screen.text()!r}: an echo?")
        if (screen.row, screen.column) != (0, len(case.message)):
            faults.append(f"the cursor ended at row {screen.row}, column {screen.column}")
    if status != case.status:
        faults.append(f"status {status}, not {case.status}")
    return faults


# Stand-ins for Wine that print a message and end, for the check of this
# test itself: the end of a message may reach the terminal after the program
# has ended, from a process it left behind, as Wine's console passes it on.
LATE_END = "printf 'Drag and drop a bitmap'; (sleep 1; printf ' image over this program') & exit 0"
CUT_SHORT = "printf 'Drag and drop a bitmap'; exit 0"
HARNESS_CASES = [
    # (what the stand-in runs, whether the check must pass)
    (LATE_END, True),
    (CUT_SHORT, False),
]


def check_harness() -> list:
    """The faults of this test itself, or an empty list."""
    case = next(case for case in CASES if case.name == "input_from_null")
    faults = []
    for script, passes in HARNESS_CASES:
        found = run_case(case, os.path.abspath(__file__), ["sh", "-c", script])
        if (not found) != passes:
            faults.append(f"{script!r}: {'failed' if found else 'passed'} {found}")
    return faults


def report(cases: list, results: list) -> int:
    failed = 0
    for case, faults in zip(cases, results):
        print(f"{'FAIL' if faults else 'ok  '} {case.name}" + "".join(f"\n     {fault}" for fault in faults))
        failed += bool(faults)
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


def main() -> int:
    if sys.argv[1:] == ["--check-harness"]:
        return report([CASES[0]._replace(name="message_ending_after_exit")], [check_harness()])
    program, launcher = os.path.abspath(sys.argv[1]), sys.argv[2:]
    with ThreadPoolExecutor(max_workers=len(CASES)) as pool:
        results = list(pool.map(lambda case: run_case(case, program, launcher), CASES))
    return report(CASES, results)


if __name__ == "__main__":
    sys.exit(main())
