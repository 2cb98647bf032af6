#!/usr/bin/env python3
"""Every command line of README.txt, in Wine's cmd, where the text says to
type or save it: the program in Documents\\bmp2planes, as the text moves it,
and the line typed at a prompt, or saved as a batch file, in a folder of
sprites. Each must convert ship.bmp into code.c beside the program.

    readme_commands_test.py README.txt.in PROGRAM.exe LAUNCHER...

LAUNCHER is the command that runs a Windows program (cmake/wine-run.sh with
its prefix and Wine), whose Documents folder is the prefix's own: the test
refuses one that is elsewhere, such as a link into the user's home.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

LIMIT = 120

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "examples")
with open(os.path.join(EXAMPLES, "arrow.bmp"), "rb") as example:
    ARROW = example.read()
with open(os.path.join(EXAMPLES, "arrow.code.c"), "rb") as example:
    SHIP_CODE = example.read().replace(b"arrow", b"ship")


COMMAND = re.compile(r'(?:^ {4}|:  )(\S*bmp2planes\.exe"? \S+\.bmp.*)$')


def command_lines(readme: str) -> list:
    """(the line, whether the text before it says to save it in a batch file)"""
    lines = open(readme, encoding="utf-8").read().splitlines()
    found = []
    for number, line in enumerate(lines):
        # Set apart by an indent, or by two spaces after a colon in a sentence.
        command = COMMAND.search(line)
        if command:
            before = " ".join(lines[max(number - 3, 0):number]) + line[:command.start()]
            found.append((command.group(1), "batch file" in before))
    return found


def main() -> int:
    readme, program, launcher = sys.argv[1], sys.argv[2], sys.argv[3:]
    # cmd reads the lines typed into it, not a terminal of the launcher's.
    environment = dict(os.environ, WINE_RUN_KEEP_INPUT="1")

    def wine_run(arguments: list, folder: str, typed: str = None) -> subprocess.CompletedProcess:
        return subprocess.run(launcher + arguments, cwd=folder, env=environment,
                              input=typed.encode() if typed is not None else b"",
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=LIMIT)

    profile = wine_run(["cmd", "/c", "echo", "%USERPROFILE%"], "/").stdout.decode().strip()
    documents = wine_run(["winepath", "-u", profile + "\\Documents"], "/").stdout.decode().strip()
    drive_c = wine_run(["winepath", "-u", "C:\\"], "/").stdout.decode().strip()
    if not profile or not documents or not drive_c:
        print(f"cannot find the Documents folder: {profile!r} {documents!r} {drive_c!r}")
        return 1
    inside = os.path.realpath(drive_c)
    if os.path.commonpath([os.path.realpath(documents), inside]) != inside:
        print(f"Documents is {os.path.realpath(documents)}, outside the prefix's {inside}:"
              " the test would write there")
        return 1
    tools = os.path.join(documents, "bmp2planes")
    if os.path.exists(tools):
        shutil.rmtree(tools)
    os.makedirs(tools)
    shutil.copy(program, os.path.join(tools, "bmp2planes.exe"))
    sprites = tempfile.mkdtemp(prefix="bmp2planes-sprites-")
    failed = 0
    try:
        with open(os.path.join(sprites, "ship.bmp"), "wb") as file:
            file.write(ARROW)
        lines = command_lines(readme)
        if len(lines) < 2:
            print(f"found only {lines} in {readme}")
            return 1
        for line, in_batch_file in lines:
            code_c = os.path.join(tools, "code.c")
            if os.path.exists(code_c):
                os.remove(code_c)
            if in_batch_file:
                with open(os.path.join(sprites, "go.bat"), "w", newline="\r\n") as batch:
                    batch.write(line + "\n")
                run = wine_run(["cmd", "/c", "go.bat"], sprites)
                where = "saved as go.bat in the sprites' folder and run there"
            else:
                run = wine_run(["cmd"], sprites, line + "\r\nexit\r\n")
                where = "typed at a prompt in the sprites' folder"
            written = open(code_c, "rb").read() if os.path.exists(code_c) else b"<missing>"
            ok = run.returncode == 0 and written == SHIP_CODE
            failed += not ok
            print(f"{'ok  ' if ok else 'FAIL'} {line}\n     {where}")
            if not ok:
                print(f"     status {run.returncode}, code.c {written[:60]!r}, printed:")
                print("     " + run.stdout.decode("utf-8", "replace").replace("\n", "\n     "))
    finally:
        shutil.rmtree(sprites)
        shutil.rmtree(tools)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
