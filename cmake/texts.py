#!/usr/bin/env python3
"""Puts the rules that users read into each text that carries them. Each rule
has one source: packaging/messages.txt for the messages, and a file under
packaging/texts/ for each other rule. This module is the one reader of both
formats, and writes each source as Markdown, HTML, roff or plain text.

A text names what it carries on a line of its own: @@greys@@ takes the whole
source packaging/texts/greys.txt, @@saving intro gimp@@ the sections named,
in that order, and @@messages@@ the messages; in a Linux README,
@@downloads {download}@@ takes the section of the download it goes into
(linux, arm64 or arm32, as the build says). The lines between @@only
LAYOUT@@ and @@end only@@ are kept only in the copy for that layout, as the
build says: archive for the folder a download unpacks into, installed for
the tree that `cmake --install` lays out. A tracked Markdown text
carries the same between <!-- texts: NAME... --> and <!-- end texts -->
lines instead, which `check` compares with the sources and `update` rewrites.

  texts.py fill md|html|roff|txt TEMPLATE OUTPUT [DOWNLOAD [LAYOUT]]
                                                   the build's copy of a text
  texts.py explanations OUTPUT                     the messages as JSON, for the page
  texts.py check|update FILE...                    a tracked Markdown text
"""
import html
import json
import re
import sys
import textwrap
from pathlib import Path

SOURCE_DIR = Path(__file__).resolve().parent.parent
TEXTS = SOURCE_DIR / "packaging" / "texts"
MESSAGES = SOURCE_DIR / "packaging" / "messages.txt"
WIDTH = 76


# ---- The sources ----------------------------------------------------------
#
# A rule's file: comment lines start with "#"; "[name]" starts a section;
# blank lines separate its blocks. A block is a table (every line starts with
# "|", the first row names the columns), a list (items start with "- ",
# their further lines are indented), a code block (between ``` lines), or
# else a paragraph. In the text, `code` is written as typed, *emphasis* marks
# a label, and a backslash takes the next character as it is.


def read_rule(name):
    """The sections of packaging/texts/NAME.txt, in order: name -> blocks."""
    sections, current, block, fence = {}, None, [], None
    path = TEXTS / f"{name}.txt"

    def close():
        if block:
            sections[current].append(parse_block(block, path))
            block.clear()

    for line in path.read_text(encoding="utf-8").splitlines():
        if fence is not None:
            block.append(line)
            if line.startswith("```"):
                fence = None
                close()
            continue
        if line.startswith("#"):
            continue
        heading = re.fullmatch(r"\[([a-z0-9-]+)\]", line)
        if heading:
            close()
            current = heading.group(1)
            sections[current] = []
        elif not line.strip():
            close()
        elif current is None:
            sys.exit(f"{path}: text before the first [section]")
        else:
            if line.startswith("```"):
                close()
                fence = line
            block.append(line)
    close()
    return sections


def parse_block(lines, path):
    if lines[0].startswith("```"):
        return ("code", lines[1:-1], lines[0][3:])
    if all(line.startswith("|") for line in lines):
        return ("table", [[cell.strip() for cell in line.strip().strip("|").split("|")] for line in lines])
    if lines[0].startswith("- "):
        items = []
        for line in lines:
            if line.startswith("- "):
                items.append(line[2:].strip())
            elif line.startswith("  "):
                items[-1] += " " + line.strip()
            else:
                sys.exit(f"{path}: a list item's further line is not indented: {line}")
        return ("list", items)
    return ("paragraph", " ".join(line.strip() for line in lines))


def read_messages():
    """packaging/messages.txt: a message on a line of its own, then what it
    means on indented lines, then a blank line. [(message, explanation)]."""
    messages = []
    for line in MESSAGES.read_text(encoding="utf-8").splitlines():
        if line.startswith(" "):
            messages[-1][1].append(line.strip())
        elif line:
            messages.append((line, []))
    return [(message, " ".join(words)) for message, words in messages]


def grey_bits():
    """The grey-to-plane table as numbers: ({grey: (d, l)}, bits of any other)."""
    _header, *rows = read_rule("greys")["table"][0][1]
    listed, other = {}, None
    for label, d, l in rows:
        grey = re.match(r"\d+", label)
        if grey:
            listed[int(grey.group())] = (int(d), int(l))
        else:
            other = (int(d), int(l))
    return listed, other


# ---- Writing ----------------------------------------------------------------

INLINE = re.compile(r"\\(.)|`([^`]*)`|\*((?:\\.|[^*\\])+)\*|([^`*\\]+)")


def spans(text):
    """The text as (kind, content): plain, code or emphasis."""
    out = []
    for escaped, code, emphasis, plain in INLINE.findall(text):
        if code:
            out.append(("code", code))
        elif emphasis:
            out.append(("emphasis", re.sub(r"\\(.)", r"\1", emphasis)))
        else:
            out.append(("plain", escaped or plain))
    return out


# Characters that Windows-1252 lacks, as Notepad's readers see them, and
# the others as roff writes them.
PLAIN_CHARACTERS = str.maketrans({"▸": ">", "…": "...", "×": "x"})
ROFF_CHARACTERS = str.maketrans({"▸": ">", "…": "...", "×": "\\(mu", "é": "\\['e]"})


# Stands for a space that no line break may take: inside code or a label,
# and in a message, which a reader searches for whole.
KEEP = "\x00"


def inline(text, form):
    parts = []
    for kind, content in spans(text):
        if kind in ("code", "emphasis") and form != "html":
            content = content.replace(" ", KEEP)
        if form == "md":
            if kind == "code":
                parts.append(f"`{content}`")
            elif kind == "emphasis":
                parts.append("*" + content.replace("*", "\\*") + "*")
            else:
                parts.append(content.replace("*", "\\*"))
        elif form == "html":
            content = html.escape(content, quote=False)
            tag = {"code": "code", "emphasis": "em"}.get(kind)
            parts.append(f"<{tag}>{content}</{tag}>" if tag else content)
        elif form == "roff":
            content = content.replace("\\", "\\e").translate(ROFF_CHARACTERS)
            if kind == "code":
                parts.append("\\fB" + content.replace("-", "\\-") + "\\fR")
            elif kind == "emphasis":
                parts.append(f"\\fI{content}\\fR")
            else:
                parts.append(content)
        else:
            content = content.translate(PLAIN_CHARACTERS)
            parts.append(f'"{content}"' if kind == "emphasis" else content)
    return "".join(parts)


def wrap(text, first="", rest=""):
    lines = textwrap.wrap(text, WIDTH, initial_indent=first, subsequent_indent=rest,
                          break_long_words=False, break_on_hyphens=False)
    return [line.replace(KEEP, " ") for line in lines]


def roff_lines(text):
    # A line that starts with a dot or an apostrophe would be a request.
    return [("\\&" + line if line[:1] in ".'" else line) for line in wrap(text)]


def render_block(block, form):
    kind, content = block[0], block[1]
    if kind == "paragraph":
        text = inline(content, form)
        if form == "html":
            return [f"<p>{text}</p>"]
        return roff_lines(text) if form == "roff" else wrap(text)
    if kind == "list":
        if form == "html":
            return ["<ul>"] + [f"<li>{inline(item, form)}</li>" for item in content] + ["</ul>"]
        if form == "roff":
            lines = []
            for number, item in enumerate(content):
                lines.append(".IP \\(bu 2" if number == 0 else ".IP \\(bu")
                lines += roff_lines(inline(item, form))
            return lines
        lines = []
        for item in content:
            lines += wrap(inline(item, form), "- ", "  ")
        return lines
    if kind == "code":
        if form == "html":
            return ["<pre>" + html.escape("\n".join(content), quote=False) + "</pre>"]
        if form == "roff":
            body = [("\\&" + line if line[:1] in ".'" else line).replace("\\", "\\e").replace("-", "\\-")
                    for line in content]
            return [".PP", ".in +4n", ".EX"] + body + [".EE", ".in"]
        if form == "md":
            return ["```" + block[2]] + content + ["```"]
        return ["    " + line for line in content]
    if kind == "table":
        header, *rows = [[inline(cell, form) for cell in row] for row in content]
        if form == "md":
            return ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)] + [
                "| " + " | ".join(row) + " |" for row in rows]
        if form == "html":
            head = "".join(f'<th scope="col">{cell}</th>' for cell in header)
            body = ["<tr>" + "".join(f"<td>{cell}</td>" for cell in row) + "</tr>" for row in rows]
            return ["<table>", f"<thead><tr>{head}</tr></thead>", "<tbody>"] + body + ["</tbody>", "</table>"]
        if form == "roff":
            return [".TS", "tab(|);", " ".join(["lb"] * len(header)), " ".join(["l"] * len(header)) + ".",
                    "|".join(header), "_"] + ["|".join(row) for row in rows] + [".TE"]
        widths = [max(len(row[column]) for row in [header] + rows) for column in range(len(header))]
        return ["    " + "   ".join(cell.ljust(width) for cell, width in zip(row, widths)).rstrip()
                for row in [header] + rows]
    raise ValueError(kind)


def render_blocks(blocks, form):
    separator = {"html": [], "roff": [".PP"]}.get(form, [""])
    lines = []
    for block in blocks:
        if lines and not (form == "roff" and block[0] in ("list", "code")):
            lines += separator
        lines += render_block(block, form)
    return lines


def render_messages(form):
    lines = []
    for message, explanation in read_messages():
        message = message.replace(" ", KEEP)
        if form == "md":
            lines += wrap(f"`{message}`: {explanation}", "- ", "  ")
        elif form == "roff":
            lines += [".TP", ".B " + message] + roff_lines(explanation)
        elif form == "txt":
            lines += ([""] if lines else []) + [message] + wrap(explanation, "    ", "    ")
        else:
            raise ValueError(form)
    return lines


def render(names, form):
    """What a marker asks for: a rule file, or some of its sections."""
    return [line.replace(KEEP, " ") for line in render_source(names, form)]


def render_source(names, form):
    name, *wanted = names
    if name == "messages":
        return render_messages(form)
    sections = read_rule(name)
    unknown = [section for section in wanted if section not in sections]
    if unknown:
        sys.exit(f"packaging/texts/{name}.txt has no section {', '.join(unknown)}")
    blocks = []
    for block in (block for section in (wanted or sections) for block in sections[section]):
        # A list that goes on in the next section is one list.
        if blocks and block[0] == "list" and blocks[-1][0] == "list":
            blocks[-1] = ("list", blocks[-1][1] + block[1])
        else:
            blocks.append(block)
    return render_blocks(blocks, form)


ONLY = re.compile(r"^@@only ([a-z]+)@@\n(.*?)^@@end only@@\n", re.M | re.S)


def for_layout(text, layout):
    """The text with each @@only@@ block kept for its layout alone."""
    def block(match):
        if layout is None:
            sys.exit(f"@@only {match.group(1)}@@ needs a layout, and none was given")
        return match.group(2) if match.group(1) == layout else ""
    kept = ONLY.sub(block, text)
    if re.search(r"^@@(only [a-z]+|end only)@@$", kept, re.M):
        sys.exit("an @@only@@ block is not closed by @@end only@@ on a line of its own")
    return kept


def fill(form, text, download=None, layout=None):
    text = for_layout(text, layout)

    def marker(match):
        names = match.group(1).split()
        if "{download}" in names and download is None:
            sys.exit(f"@@{match.group(1)}@@ names {{download}}, and no download was given")
        return "\n".join(render([download if name == "{download}" else name for name in names], form))
    return re.sub(r"^@@([a-z0-9 {}-]+)@@$", marker, text, flags=re.M)


REGION = re.compile(r"^(<!-- texts: ([a-z0-9 -]+) -->\n)(.*?)^(<!-- end texts -->)$", re.M | re.S)


def updated(text):
    def region(match):
        return match.group(1) + "\n".join(render(match.group(2).split(), "md")) + "\n" + match.group(4)
    return REGION.sub(region, text)


def main(arguments):
    command = arguments[0] if arguments else ""
    if command == "fill" and len(arguments) in (4, 5, 6):
        form, template, output, *download_layout = arguments[1:]
        text = fill(form, Path(template).read_text(encoding="utf-8"), *download_layout)
        Path(output).parent.mkdir(parents=True, exist_ok=True)
        Path(output).write_text(text, encoding="utf-8")
    elif command == "explanations" and len(arguments) == 2:
        Path(arguments[1]).write_text(json.dumps(dict(read_messages()), ensure_ascii=False), encoding="utf-8")
    elif command in ("check", "update") and len(arguments) > 1:
        stale = []
        for name in arguments[1:]:
            path = Path(name)
            text = path.read_text(encoding="utf-8")
            if not REGION.search(text):
                sys.exit(f"{name} carries no <!-- texts: ... --> region")
            if updated(text) != text:
                stale.append(name)
                if command == "update":
                    path.write_text(updated(text), encoding="utf-8")
        if stale and command == "check":
            sys.exit("not as their sources give them (cmake/texts.py update FILE rewrites them): " + " ".join(stale))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv[1:])
