"""Checks cut bitmaps with Pillow and with a small bit-field decoder of
its own (Pillow reads few of the masked layouts).

    bmp_cells.py MANIFEST SOURCE REFERENCE_PNG

For every file the manifest lists: the file decoded by this script's own
reader equals the crop of the reference picture (each channel within 1,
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


def main():
    manifest_path, source_path, reference_path = sys.argv[1:4]
    manifest = json.load(open(manifest_path))
    folder = os.path.join(os.path.dirname(manifest_path) or ".", manifest["directory"])
    reference = Image.open(reference_path).convert("RGBA")
    try:
        pillow_source = Image.open(source_path)
        pillow_source.load()
        pillow_source = pillow_source.convert("RGBA")
    except Exception:
        pillow_source = None
    failures = 0
    for cell in manifest["cells"]:
        path = os.path.join(folder, cell["file"])
        x, y, w, h = cell["x"], cell["y"], cell["width"], cell["height"]
        rows, _, _ = decode_masked(path)
        if len(rows) != h or len(rows[0]) != w:
            print("%s: %dx%d, not %dx%d" % (cell["file"], len(rows[0]), len(rows), w, h))
            failures += 1
            continue
        crop = reference.crop((x, y, x + w, y + h)).load()
        bad = None
        for j in range(h):
            for i in range(w):
                want = crop[i, j]
                got = rows[j][i]
                if want[3] == 0 and got[3] < 1:
                    continue  # fully transparent: the colour is no picture data
                if any(abs(g - c) > 1 for g, c in zip(got, want)):
                    bad = (i, j, [round(g) for g in got], want)
                    break
            if bad:
                break
        if bad:
            print("%s: pixel %d,%d is %s, the reference %s" % ((cell["file"],) + bad))
            failures += 1
        if pillow_source is not None:
            mine = Image.open(path).convert("RGBA")
            if list(mine.getdata()) != list(pillow_source.crop((x, y, x + w, y + h)).getdata()):
                print("%s: Pillow decodes it unlike its crop of the source" % cell["file"])
                failures += 1
    print("checked %d files%s" % (len(manifest["cells"]), ", Pillow too" if pillow_source is not None else ""))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
