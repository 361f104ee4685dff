"""Checks a batch's manifest against the files on disk, and the files
with Pillow and with a small bit-field decoder of its own (Pillow reads
few of the masked layouts).

    bmp_cells.py MANIFEST SOURCE [REFERENCE_PNG]

The manifest loads as JSON and lists exactly the files of its folder
(its "directory", from the manifest's own folder).
For every file it lists: its size is the cell's; with a reference, the
file decoded by this script's own reader equals the crop of the
reference picture (each channel within 1,
as channels of other widths than 8 are scaled; the colour of a fully
transparent pixel is not compared), and where Pillow reads
the source, Pillow's decode of the file equals Pillow's crop of the
source exactly. Prints one line per failure and exits 1 if any.
"""
import json
import os
import struct
import sys

from PIL import Image


def decode_masked(path):
    """RGBA rows of a 16- or 32-bit bit-field bitmap, top row first."""
    data = open(path, "rb").read()
    if data[:2] != b"BM":
        raise ValueError("not a bitmap")
    offset = struct.unpack_from("<I", data, 10)[0]
    header = struct.unpack_from("<I", data, 14)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    bits = struct.unpack_from("<H", data, 28)[0]
    compression = struct.unpack_from("<I", data, 30)[0]
    if bits not in (16, 32) or compression not in (3, 6):
        raise ValueError("not a bit-field bitmap: %d bits, compression %d" % (bits, compression))
    masks = list(struct.unpack_from("<III", data, 54))
    alpha = struct.unpack_from("<I", data, 66)[0] if header >= 56 or compression == 6 else 0
    masks.append(alpha)
    stride = (width * bits + 31) // 32 * 4
    rows = []
    for y in range(abs(height)):
        row_in_file = abs(height) - 1 - y if height > 0 else y
        base = offset + row_in_file * stride
        row = []
        for x in range(width):
            if bits == 16:
                v = struct.unpack_from("<H", data, base + 2 * x)[0]
            else:
                v = struct.unpack_from("<I", data, base + 4 * x)[0]
            px = []
            for k, m in enumerate(masks):
                if m == 0:
                    px.append(255 if k == 3 else 0)
                    continue
                shift = (m & -m).bit_length() - 1
                top = m >> shift
                px.append(((v & m) >> shift) * 255 / top)
            row.append(px)
        rows.append(row)
    return rows, masks, bits


def header_size(path):
    """Width and height as the file's header gives them."""
    data = open(path, "rb").read(26)
    if data[:8] == b"\x89PNG\r\n\x1a\n":  # PNG cells: the IHDR's
        return struct.unpack_from(">II", data, 16)
    width, height = struct.unpack_from("<ii", data, 18)
    return width, abs(height)


def differs_from_reference(rows, crop, w, h):
    """The first pixel of rows unlike the crop, or None."""
    for j in range(h):
        for i in range(w):
            want = crop[i, j]
            got = rows[j][i]
            if want[3] == 0 and got[3] < 1:
                continue  # fully transparent: the colour is no picture data
            if any(abs(g - c) > 1 for g, c in zip(got, want)):
                return (i, j, [round(g) for g in got], want)
    return None


def main():
    manifest_path, source_path = sys.argv[1:3]
    reference_path = sys.argv[3] if len(sys.argv) > 3 else None
    manifest = json.load(open(manifest_path, encoding="utf-8"))
    # The folder is given from the manifest's own folder.
    folder = os.path.join(os.path.dirname(os.path.abspath(manifest_path)), manifest["directory"])
    failures = 0
    listed = [cell["file"] for cell in manifest["cells"]]
    on_disk = os.listdir(folder)
    if sorted(listed) != sorted(on_disk):
        print("the manifest lists %d files, the folder holds %d" % (len(listed), len(on_disk)))
        failures += 1
    reference = Image.open(reference_path).convert("RGBA") if reference_path else None
    try:
        pillow_source = Image.open(source_path)
        pillow_source.load()
        pillow_source = pillow_source.convert("RGBA")
    except Exception:
        pillow_source = None
    for cell in manifest["cells"]:
        path = os.path.join(folder, cell["file"])
        x, y, w, h = cell["x"], cell["y"], cell["width"], cell["height"]
        if header_size(path) != (w, h):
            print("%s: %s, not %dx%d" % (cell["file"], header_size(path), w, h))
            failures += 1
            continue
        if reference is not None:
            rows, _, _ = decode_masked(path)
            bad = differs_from_reference(rows, reference.crop((x, y, x + w, y + h)).load(), w, h)
            if bad:
                print("%s: pixel %d,%d is %s, the reference %s" % ((cell["file"],) + bad))
                failures += 1
        if pillow_source is not None:
            mine = Image.open(path).convert("RGBA")
            if list(mine.getdata()) != list(pillow_source.crop((x, y, x + w, y + h)).getdata()):
                print("%s: Pillow decodes it unlike its crop of the source" % cell["file"])
                failures += 1
    print("checked %d files%s" % (len(listed), ", Pillow too" if pillow_source is not None else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
