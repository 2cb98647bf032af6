#!/usr/bin/env python3
"""Packs a staged download into a zip or a .tar.gz that holds the same bytes
whoever makes it, wherever and whenever: names in one fixed order, one time
for every entry, owner and group 0 without names, modes 755 or 644, no time
or name in the gzip header and no extra fields in the zip.

    archive.py zip|tar.gz EPOCH FOLDER STAGE OUTPUT

puts the files under STAGE into the archive's one folder, FOLDER."""
import gzip
import io
import os
import sys
import tarfile
import time
import zipfile


def entries(stage):
    """(name below the stage, is a folder, mode), folders before what they hold."""
    found = []
    for root, folders, files in os.walk(stage):
        folders.sort()
        relative = os.path.relpath(root, stage)
        for name in folders:
            found.append((os.path.normpath(os.path.join(relative, name)), True, 0o755))
        for name in files:
            path = os.path.join(root, name)
            mode = 0o755 if os.stat(path).st_mode & 0o111 else 0o644
            found.append((os.path.normpath(os.path.join(relative, name)), False, mode))
    # Byte order of the names, the same in every locale.
    return sorted(found, key=lambda entry: entry[0].encode())


def write_zip(output, epoch, folder, stage):
    # A zip keeps local time in 2-second steps from 1980; here it is UTC.
    stamp = max(time.gmtime(epoch)[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(output, "w") as archive:
        for name, is_folder, mode in [("", True, 0o755)] + entries(stage):
            entry = zipfile.ZipInfo("/".join(filter(None, [folder] + name.split(os.sep)))
                                    + ("/" if is_folder else ""), stamp)
            entry.create_system = 3  # Unix, so that unzip keeps the modes
            if is_folder:
                entry.external_attr = (0o040000 | mode) << 16 | 0x10
                archive.writestr(entry, b"")
            else:
                entry.external_attr = (0o100000 | mode) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(stage, name), "rb") as source:
                    archive.writestr(entry, source.read(), compresslevel=9)


def write_tar_gz(output, epoch, folder, stage):
    with open(output, "wb") as raw, gzip.GzipFile("", "wb", 9, raw, mtime=0) as packed:
        with tarfile.open(fileobj=packed, mode="w", format=tarfile.GNU_FORMAT) as archive:
            for name, is_folder, mode in [("", True, 0o755)] + entries(stage):
                entry = tarfile.TarInfo("/".join(filter(None, [folder] + name.split(os.sep))))
                entry.mtime = epoch
                entry.mode = mode
                entry.uid = entry.gid = 0
                entry.uname = entry.gname = ""
                if is_folder:
                    entry.type = tarfile.DIRTYPE
                    archive.addfile(entry)
                else:
                    with open(os.path.join(stage, name), "rb") as source:
                        data = source.read()
                    entry.size = len(data)
                    archive.addfile(entry, io.BytesIO(data))


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in ("zip", "tar.gz"):
        sys.exit(__doc__)
    kind, epoch, folder, stage, output = sys.argv[1:]
    writer = write_zip if kind == "zip" else write_tar_gz
    writer(output, int(epoch), folder, stage)


if __name__ == "__main__":
    main()
