#!/usr/bin/python3
# Reads installers made by `orvpatch installer` with pefile, a PE reader of its own: the
# manifest (rights, supported Windows versions, nothing that changes the window's look),
# the large-address-aware flag, the version information the properties dialog shows, the
# icon group with every image of the .ico file, and the image checksum.
# usage: check_with_pefile.py ORVPATCH
import os
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zlib

import pefile

ORVPATCH = sys.argv[1]
TITLE = "Тестовый патч «Лето»"
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def png(side):
    rows = b"".join(b"\0" + bytes([y % 256, 0, 255 - y % 256, 255]) * side for y in range(side))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def dib(side, bits):
    colours = 1 << bits if bits <= 8 else 0
    row = (side * bits + 31) // 32 * 4
    mask = (side + 31) // 32 * 4
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, bits, 0, 0, 0, 0, 0, 0)
    return header + bytes([bits]) * (4 * colours) + bytes([side]) * (row * side) + bytes(mask * side)


def icon_file(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for side, bits, data in images:
        out += struct.pack("<BBBBHHII", side % 256, side % 256, 16 if bits == 4 else 0, 0, 1, bits, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, _, data in images)


def run(*args):
    result = subprocess.run([ORVPATCH, *args], capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"FAIL orvpatch {' '.join(args)}: {result.stderr}")


def strings_of(pe):
    found = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                found[table.LangID] = {k.decode(): v.decode() for k, v in table.entries.items()}
        if info.Key == b"VarFileInfo":
            found["translation"] = info.Var[0].entry
    return found


def resources(pe, type_id):
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id == type_id:
            return entry.directory.entries
    return []


def data_of(pe, entry):
    language = entry.directory.entries[0]
    return language, pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)


def check_installer(path, case, level, expected_strings, versions, icon_images):
    pe = pefile.PE(path)
    check(pe.verify_checksum(), f"{case}: checksum")
    check(pe.FILE_HEADER.Characteristics & 0x20, f"{case}: not large-address-aware")
    manifests = resources(pe, 24)
    check([m.id for m in manifests] == [1], f"{case}: manifests {[m.id for m in manifests]}")
    _, manifest = data_of(pe, manifests[0])
    root = ET.fromstring(manifest)
    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3",
          "c": "urn:schemas-microsoft-com:compatibility.v1"}
    levels = root.findall(".//v3:requestedExecutionLevel", ns)
    check([e.get("level") for e in levels] == [level], f"{case}: execution level {[e.get('level') for e in levels]}")
    check(all(e.get("uiAccess") == "false" for e in levels), f"{case}: uiAccess")
    os_ids = [e.get("Id") for e in root.findall(".//c:supportedOS", ns)]
    check(os_ids == ["{e2011457-1546-43c5-a5fe-008deee3d3f0}", "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
                     "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}", "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
                     "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"], f"{case}: supportedOS {os_ids}")
    text = manifest.decode()
    for unwanted in ("dependency", "Common-Controls", "dpiAware", "dpiAwareness"):
        check(unwanted not in text, f"{case}: manifest has {unwanted}")

    found = strings_of(pe)
    check(found.get(b"041904b0") == expected_strings or found.get(b"041904B0") == expected_strings,
          f"{case}: version strings {found}")
    check(found.get("translation") == {b"Translation": "0x0419 0x04b0"}, f"{case}: translation {found.get('translation')}")
    fixed = pe.VS_FIXEDFILEINFO[0]
    got = (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS, fixed.ProductVersionLS)
    check(got == versions, f"{case}: fixed versions {[hex(v) for v in got]}")
    check(fixed.FileType == 1 and fixed.FileOS == 0x40004, f"{case}: file type {fixed.FileType}, OS {fixed.FileOS:#x}")

    if icon_images is not None:
        groups = resources(pe, 14)
        check([str(g.name) for g in groups] == ["IDI_APPLICATION"], f"{case}: icon groups")
        _, group = data_of(pe, groups[0])
        count = struct.unpack_from("<HHH", group)[2]
        check(count == len(icon_images), f"{case}: group lists {count} images")
        icons = {e.id: data_of(pe, e)[1] for e in resources(pe, 3)}
        check(len(icons) == len(icon_images), f"{case}: {len(icons)} RT_ICON images")
        for i, (side, bits, data) in enumerate(icon_images[:count]):
            w, h, _, _, planes, depth, size, image_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            check((w, h, depth, size) == (side % 256, side % 256, bits, len(data)), f"{case}: group entry {i}")
            check(icons.get(image_id) == data, f"{case}: image {i} bytes")


def main():
    with tempfile.TemporaryDirectory() as work:
        old, new = os.path.join(work, "old"), os.path.join(work, "new")
        os.makedirs(old)
        os.makedirs(new)
        open(os.path.join(old, "game.dat"), "wb").write(b"a" * 1000)
        open(os.path.join(new, "game.dat"), "wb").write(b"a" * 500 + b"b" * 600)
        package = os.path.join(work, "patch.pkg")
        run("build", old, new, "-o", package, "--title", TITLE, "--reg-key", "SOFTWARE\\Quorvel", "--reg-value", "Path",
            "--quiet")

        plain = os.path.join(work, "plain.exe")
        run("installer", package, "-o", plain)
        check_installer(plain, "defaults", "requireAdministrator",
                        {"FileDescription": TITLE, "ProductName": TITLE, "FileVersion": "1.0.0.0",
                         "ProductVersion": "1.0.0.0"}, (0x10000, 0, 0x10000, 0), None)

        images = [(16, 4, dib(16, 4)), (32, 8, dib(32, 8)), (48, 32, dib(48, 32)), (256, 32, png(256))]
        ico = os.path.join(work, "own.ico")
        open(ico, "wb").write(icon_file(images))
        own = os.path.join(work, "own.exe")
        run("installer", package, "-o", own, "--as-invoker", "--icon", ico, "--product-name", "Лето 2",
            "--company-name", "ООО «Квор»", "--file-version", "2.5.1", "--product-version", "2.5.0.7")
        check_installer(own, "options", "asInvoker",
                        {"CompanyName": "ООО «Квор»", "FileDescription": TITLE, "ProductName": "Лето 2",
                         "FileVersion": "2.5.1.0", "ProductVersion": "2.5.0.7"},
                        (0x20005, 0x10000, 0x20005, 0x7), images)
    for failure in failures:
        print("FAIL", failure)
    if not failures:
        print("ok: manifest, large-address flag, version information, icon group and checksum read back with pefile")
    return 1 if failures else 0


sys.exit(main())
