#!/usr/bin/env python3
"""Draws the program's icon: a small sprite in the program's four greys, an
arrow, and the sprite's two planes, the D plane framed in grey 128 and the L
plane in grey 192. It writes the Windows icon, packaging/windows/bmp2planes.ico, and the
same images as PNGs for Linux desktops, packaging/linux/icons/bmp2planes-N.png.
Only the standard library is needed; run it again after changing the picture
and commit what it writes with it. Given a folder, it writes all of them there
instead, as a check that the committed files are what it draws.
Usage: packaging/draw_icon.py [folder]
"""
import struct
import sys
import zlib
from pathlib import Path

# Run from the source tree, it leaves nothing there.
sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "cmake"))
import texts  # noqa: E402  the grey-to-plane table, packaging/texts/greys.txt

# One letter per pixel of the 16-pixel picture; the larger sizes repeat each
# pixel, as a sprite is scaled up.
GREYS = {"K": 0, "D": 128, "L": 192, "W": 255}
SPRITE = [  # each of the four greys, clear of the frame
    "WWWWW",
    "WWKWW",
    "WKDKW",
    "WDLDW",
    "WWWWW",
]
SIZES = (16, 32, 48, 256)


LISTED_BITS, OTHER_BITS = texts.grey_bits()


def bit_in(plane, letter):
    """Whether a pixel of this letter's grey sets its bit in the D or the L plane."""
    d, l = LISTED_BITS.get(GREYS[letter], OTHER_BITS)
    return bool(d if plane == "D" else l)


def picture():
    """The 16 x 16 picture: None where transparent, else a grey level."""
    rows = [[None] * 16 for _ in range(16)]

    def tile(top, left, frame, pixel_at):
        for y in range(7):
            for x in range(7):
                edge = y in (0, 6) or x in (0, 6)
                rows[top + y][left + x] = frame if edge else pixel_at(y - 1, x - 1)

    def sprite_pixel(y, x):
        return GREYS[SPRITE[y][x]] if y < 5 and x < 5 else 255

    def plane_pixel(plane):
        return lambda y, x: 0 if y < 5 and x < 5 and bit_in(plane, SPRITE[y][x]) else 255

    tile(4, 0, 0, sprite_pixel)
    tile(0, 9, 128, plane_pixel("D"))
    tile(9, 9, 192, plane_pixel("L"))
    for y in (6, 7, 8):  # the arrow from the sprite to its planes
        rows[y][7] = 0
    rows[7][8] = 0
    return rows


def scaled(rows, size):
    step = size // 16
    return [[rows[y // step][x // step] for x in range(size)] for y in range(size)]


def bmp_image(pixels):
    """A 32-bit DIB as icons hold it: bottom row first, then the AND mask."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    for row in reversed(pixels):
        for grey in row:
            colour += bytes((0, 0, 0, 0)) if grey is None else bytes((grey, grey, grey, 255))
    mask_row_bytes = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row_bytes)
        for x, grey in enumerate(row):
            if grey is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def png_image(pixels):
    """An RGBA PNG: the form Windows expects for the 256-pixel image, and the
    Linux desktops' icon format at every size."""

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    size = len(pixels)
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for grey in row:
            raw += bytes((0, 0, 0, 0)) if grey is None else bytes((grey, grey, grey, 255))
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def icon_file():
    rows = picture()
    images = [png_image(scaled(rows, s)) if s == 256 else bmp_image(scaled(rows, s))
              for s in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        side = 0 if size == 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def png_files():
    rows = picture()
    return {"bmp2planes-%d.png" % s: png_image(scaled(rows, s)) for s in SIZES}


if __name__ == "__main__":
    source = Path(__file__).resolve().parent.parent
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else None
    (folder or source / "packaging" / "windows").joinpath("bmp2planes.ico").write_bytes(icon_file())
    pngs = folder or source / "packaging" / "linux" / "icons"
    pngs.mkdir(parents=True, exist_ok=True)
    for name, data in png_files().items():
        (pngs / name).write_bytes(data)
