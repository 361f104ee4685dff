#!/usr/bin/python3
"""Writes Morsela's pictures (tool-bar glyphs, check mark, icon, emblem,
wood texture) into forms/ as uncompressed Windows bitmaps, and the
program's icon at the desktop's sizes into data/icons/ as PNG.

Every picture is a character map below, one character a pixel, top row
first.  The greyed halves of the glyphs are derived from the normal halves.

    /usr/bin/python3 tools/art/make_art.py              write the .bmp files
    /usr/bin/python3 tools/art/make_art.py --preview D  also write 8x PNGs to D

Only the preview uses PIL; the bitmaps are written with struct.
"""

import os
import struct
import sys
import zlib

# The standard 16-colour table, in its usual order.
VGA16 = [
    (0, 0, 0),        # 0 black
    (128, 0, 0),      # 1 maroon
    (0, 128, 0),      # 2 green
    (128, 128, 0),    # 3 olive
    (0, 0, 128),      # 4 navy
    (128, 0, 128),    # 5 purple
    (0, 128, 128),    # 6 teal
    (128, 128, 128),  # 7 gray
    (192, 192, 192),  # 8 silver
    (255, 0, 0),      # 9 red
    (0, 255, 0),      # 10 lime
    (255, 255, 0),    # 11 yellow
    (0, 0, 255),      # 12 blue
    (255, 0, 255),    # 13 fuchsia
    (0, 255, 255),    # 14 aqua
    (255, 255, 255),  # 15 white
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, GRAY, SILVER, RED, LIME, \
    YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(16)

# Character of each 16-colour index.  '.' is fuchsia, used as the
# transparent background of the glyphs and the icon and nowhere else.
CHARS16 = {
    'k': BLACK, 'm': MAROON, 'g': GREEN, 'o': OLIVE, 'n': NAVY,
    'p': PURPLE, 't': TEAL, 'a': GRAY, 's': SILVER, 'r': RED, 'l': LIME,
    'y': YELLOW, 'b': BLUE, '.': FUCHSIA, 'c': AQUA, 'w': WHITE,
}
TRANSPARENT = FUCHSIA


# ---------------------------------------------------------------- pictures

# Opened yellow folder: back wall with its tab, front flap tipped forward.
GLYPH_OPEN = [
    '................',
    '................',
    '................',
    '.kkkk...........',
    'kyyyyk..........',
    'kywwwykkkkkkkk..',
    'kwyyyyyyyyyyyk..',
    'kwyyyyyyyyyyyk..',
    'kwyyykkkkkkkkkkk',
    'kwyykwwwwwwwwwok',
    'kwyykyyyyyyyyyk.',
    'kwykwyyyyyyyyok.',
    'kwykyyyyyyyyyk..',
    'kykwyyyyyyyyok..',
    'kkkkkkkkkkkkk...',
    '................',
]

# Red four-headed arrow cross.
GLYPH_SETTINGS = [
    '.......rm.......',
    '......rrrm......',
    '.....rrrrrm.....',
    '.....rrrrrm.....',
    '.......rm.......',
    '..rr...rm...rm..',
    '.rrr...rm...rrm.',
    'rrrrrrrrrrrrrrrm',
    'mmmmmmmrmmmmmmmm',
    '.mmm...rm...mmm.',
    '..mm...rm...mm..',
    '.......rm.......',
    '.....rrrrrm.....',
    '.....rrrrrm.....',
    '......rrrm......',
    '.......rm.......',
]

# Open door: the door swung out to the left on its hinge, daylight and
# grass in the doorway, a floor line.
GLYPH_EXIT = [
    '.kk.............',
    '.kokk...........',
    '.koookkkkkkkkkk.',
    '.koookcccccccck.',
    '.komokcccccccck.',
    '.komokcccccccck.',
    '.komokcccccccck.',
    '.koookcccccccck.',
    '.koookcccccccck.',
    '.kyookcccccccck.',
    '.koookllllllllk.',
    '.komokllllllllk.',
    '.komokllllllllk.',
    '.komokllllllllk.',
    '.kokkkllllllllk.',
    '.kkaaaaaaaaaaaaa',
]

# Green check mark, 18 x 18.
CHECK = [
    '..................',
    '..................',
    '..................',
    '..............gg..',
    '.............ggg..',
    '............ggg...',
    '...........ggg....',
    '..g.......ggg.....',
    '..gg.....ggg......',
    '..ggg...ggg.......',
    '...ggg.ggg........',
    '....ggggg.........',
    '.....ggg..........',
    '......g...........',
    '..................',
    '..................',
    '..................',
    '..................',
]


# The icon's picture before it is cut: a house on green hills under a sun.
# The icon shows it cut into 3 x 3 tiles, the sun's tile lifted out.
ICON_PICTURE = [
    'cccccccccccccccccccccccc',
    'ccccccccccccccccccyyyycc',
    'cccccccccccccccccyyyyyyc',
    'ccwwwccccccccccccyyyyyyc',
    'cwwwwwwccccccccccyyyyyyc',
    'wwwwwwwwcccccccccyyyyyyc',
    'cccwwwwwwwccccccccyyyycc',
    'cccccccccccccccccccccccc',
    'cccccccccrrrrccccccccccc',
    'ccccccccrrrrrrcccccccccc',
    'cccccccrrrrrrrrccccccccc',
    'ccccccrrrrrrrrrrcccccccc',
    'ccccccmmmmmmmmmmcccccccc',
    'cccccccwwwwwwwwccccccccc',
    'cccccccwbbwwwwwccccclllc',
    'lllccccwbbwmmwwcccllllll',
    'llllllcwwwwmmwwlllllllll',
    'lllllllwwwwmmwwlllllllll',
    'gggggggwwwwmmwwggggggggg',
    'gggggggggggooggggggggggg',
    'ggggggggggoooggggggggggg',
    'gglggggggoooogggggglgggg',
    'ggggggggoooogglggggggggg',
    'glgggggoooooggggggggglgg',
]

# The emblem: a flaming torch before grey buildings on a cyan ground.
EMBLEM = [
    'cccccccccccccccccccccccccccccccc',
    'ccccccccccccccccrccccccccccccccc',
    'cccccccccccccccrrccccccccccccccc',
    'ccccccacccccccrrrccrcccccccccccc',
    'ccccccacccccccrrrrcrrccccccccccc',
    'ccccccaccccccrrryrrrrccccccccccc',
    'cccaaaaaaaccrrryyyrrrccccccccccc',
    'cccssssssaccrryyyyyrrccaaccccccc',
    'cccsnsnssacrrryywyyrrccaaccccccc',
    'cccssssssacrryywwwyyrraaaaaccccc',
    'cccsnsyssacrryywwwyyrsssssaccccc',
    'cccssssssaccrryyyyyrrsnsnsaccccc',
    'cccsnsnssacccrrrrrrrcsssssaccccc',
    'aaassssssackyyyyyyyyksnsysaccccc',
    'ssssnsnssaakooooooomksssssaccccc',
    'snsssssssssskooooomkcsnsnsaccccc',
    'ssssysnsssnsakoommkccsssssaaaaaa',
    'snssssssssssakoommkccsnsnssssssa',
    'ssssnsnsssnsakoommkccssssssnsnsa',
    'snssssssssssakoommkacsnsnssssssa',
    'ssssnsnsssnsakyyyokacssssssnsnsa',
    'snssssssssssakoommkacsnsnssssssa',
    'ssssnsnsssnsakoommkacssssssnsnsa',
    'snssssssssssakoommkacsnsnssssssa',
    'ssssnsnsssnsaskomksacssssssnsnsa',
    'snssssssssssankomksacsnsnssssssa',
    'ssssnsnsssnsaskomksacssssssnsnsa',
    'ssssssssssssaskomksacssssssssssa',
    'ssssssssssssaskomksacssssssssssa',
    'ttttttttttttttkomktttttttttttttt',
    'ttttttttttttttkomktttttttttttttt',
    'tttttttttttttttttttttttttttttttt',
]

# Dark brown wood grain that tiles seamlessly, with a knot.  Its own four
# colours, darkest first; the rest of its 256-entry table is black.
WOOD_COLOURS = [(40, 22, 10), (58, 32, 15), (76, 43, 21), (96, 57, 29)]
WOOD_CHARS = {'a': 0, 'b': 1, 'c': 2, 'd': 3}
WOOD = [
    'abbbbbbcbbbbbbbbabbbccdcccddccbb',
    'bcccccccccccccccbaaabbcdddccbbaa',
    'cccccccccccccccccbbbaabcccbbaabc',
    'cddddddddddcddddccccbbaabaabbbcc',
    'ccccccccccddcccddcccccbbbbbccccd',
    'cccccccccccccccccddccccccccccddc',
    'ccccccccccccccccccddddddddddcccc',
    'bbcbbbcccccccccccccccccccccccccc',
    'cccccbbbbccbbbbcccccccccccccccbb',
    'cccccccbbbbbcccbbccccbbbbbbbbbcc',
    'ccccccccccccccccbbbbbccccccccccc',
    'cddccccccccccccccccccccccccccccc',
    'dccddcccccccccccccccccccddcccccd',
    'cbbccdccccccccccccccccdccccddddc',
    'baabbcdcccccdddccccccdcbbbbccccb',
    'abbaabcdddddcccddcccdcbaaaabbbba',
    'bccbbabcccccbbbccdddcbaabbbaaaab',
    'cccccbabbbbbaaabcccccbabbbbbbbbc',
    'ccccccbaaaaabbaabbccdddddddbbbcc',
    'cddccccbbbbccccbabbdddbbbdddcccc',
    'cccddcccccccccccccdddbaaabdddddd',
    'cccccdcccccccdcccccdddbbbdddcccc',
    'cccccccddddddccddddddddddddccccc',
    'cbbccccccccccccccccccccccccccccc',
    'bbcbbccccccccccccccccccccccccccc',
    'ccccccbbbbbbbbbbcccccccccccccccb',
    'ccccccccccccccccbbccccccccccbbbc',
    'cccccccccccccccccccbbbbcccbbbccc',
    'ddddddddddccdddcccccccbbbbbccccc',
    'dccccccccccdccccdcccccccbccccccd',
    'cbbbbbbbbbbbbbbbcdddccccccccccdc',
    'baaaaaaaaaaaaaaabcccddccccccddcc',
]

# ------------------------------------------------------------- conversion

def parse(rows, chars=CHARS16):
    width = len(rows[0])
    for row in rows:
        if len(row) != width:
            raise ValueError('ragged map row: %r' % row)
    return [[chars[c] for c in row] for row in rows]


def luminance(index, palette=VGA16):
    r, g, b = palette[index]
    return 0.30 * r + 0.59 * g + 0.11 * b


def greyed(pixels, background=TRANSPARENT, threshold=140):
    """The classic disabled look: the dark parts of the picture as a gray
    shape over a white copy of it shifted one pixel down and right."""
    h, w = len(pixels), len(pixels[0])
    shape = [[p != background and luminance(p) < threshold for p in row]
             for row in pixels]
    out = [[background] * w for _ in range(h)]
    for y in range(h):
        for x in range(w):
            if shape[y][x] and y + 1 < h and x + 1 < w:
                out[y + 1][x + 1] = WHITE
    for y in range(h):
        for x in range(w):
            if shape[y][x]:
                out[y][x] = GRAY
    return out


def side_by_side(left, right):
    return [a + b for a, b in zip(left, right)]


def glyph_pair(rows):
    normal = parse(rows)
    return side_by_side(normal, greyed(normal))


def write_bmp(path, pixels, bpp, palette):
    """Uncompressed bottom-up Windows bitmap, 40-byte info header."""
    h, w = len(pixels), len(pixels[0])
    colours = 1 << bpp
    table = list(palette) + [(0, 0, 0)] * (colours - len(palette))
    stride = ((w * bpp + 31) // 32) * 4
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        if bpp == 4:
            for x in range(0, w, 2):
                hi = row[x]
                lo = row[x + 1] if x + 1 < w else 0
                line.append((hi << 4) | lo)
        elif bpp == 8:
            line.extend(row)
        else:
            raise ValueError('unsupported depth %d' % bpp)
        line.extend(b'\0' * (stride - len(line)))
        body += line
    offset = 14 + 40 + 4 * colours
    header = struct.pack('<2sIHHI', b'BM', offset + len(body), 0, 0, offset)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bpp, 0, len(body),
                       3780, 3780, colours, 0)
    ctab = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in table)
    with open(path, 'wb') as f:
        f.write(header + info + ctab + bytes(body))


def write_ico(path, pixels, palette, transparent):
    """A Windows icon of one 4-bit image: the bitmap without its file
    header, of double height, its colour rows followed by the 1-bit mask
    (1 = transparent). Transparent pixels are black in the colour rows, as
    the screen's pixel is XORed with them."""
    h, w = len(pixels), len(pixels[0])
    colours = 16
    table = list(palette) + [(0, 0, 0)] * (colours - len(palette))
    stride = ((w * 4 + 31) // 32) * 4
    mask_stride = ((w + 31) // 32) * 4
    body = bytearray()
    mask = bytearray()
    for row in reversed(pixels):
        shown = [0 if p == transparent else p for p in row]
        line = bytearray()
        for x in range(0, w, 2):
            line.append((shown[x] << 4) | (shown[x + 1] if x + 1 < w else 0))
        line.extend(b'\0' * (stride - len(line)))
        body += line
        bits = bytearray(mask_stride)
        for x, p in enumerate(row):
            if p == transparent:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    info = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 4, 0,
                       len(body) + len(mask), 0, 0, colours, 0)
    ctab = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in table)
    image = info + ctab + bytes(body) + bytes(mask)
    head = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', w % 256, h % 256, colours, 0, 1, 4,
                        len(image), 6 + 16)
    with open(path, 'wb') as f:
        f.write(head + entry + image)


def preview(path, pixels, palette, scale=8, mark_transparent=None):
    from PIL import Image
    h, w = len(pixels), len(pixels[0])
    im = Image.new('RGB', (w * scale, h * scale))
    px = im.load()
    for y in range(h):
        for x in range(w):
            p = pixels[y][x]
            if p == mark_transparent:
                # button-face silver with a faint check so holes show
                c = (192, 192, 192) if (x + y) % 2 else (200, 200, 200)
            else:
                c = palette[p]
            for dy in range(scale):
                for dx in range(scale):
                    px[x * scale + dx, y * scale + dy] = c
    im.save(path)



def cut_icon(picture, lifted=(2, 0), shift=(3, -3)):
    """The icon: the picture cut into 3 x 3 tiles of 8 pixels in a black
    grid, one tile lifted out of its hole and casting a shadow."""
    size, tile, left, top = 32, 8, 0, 3
    out = [[TRANSPARENT] * size for _ in range(size)]

    def box(x0, y0, w, h, colour):
        for y in range(max(y0, 0), min(y0 + h, size)):
            for x in range(max(x0, 0), min(x0 + w, size)):
                out[y][x] = colour

    def paste_tile(i, j, x0, y0):
        for y in range(tile):
            for x in range(tile):
                yy, xx = y0 + y, x0 + x
                if 0 <= yy < size and 0 <= xx < size:
                    out[yy][xx] = picture[j * tile + y][i * tile + x]

    span = 3 * (tile + 1) + 1
    box(left, top, span, span, BLACK)
    for j in range(3):
        for i in range(3):
            x0 = left + 1 + i * (tile + 1)
            y0 = top + 1 + j * (tile + 1)
            if (i, j) == lifted:
                box(x0, y0, tile, tile, GRAY)
            else:
                paste_tile(i, j, x0, y0)
    i, j = lifted
    x0 = left + i * (tile + 1) + shift[0]
    y0 = top + j * (tile + 1) + shift[1]
    box(x0 + 1, y0 + 1, tile + 2, tile + 2, BLACK)   # shadow
    box(x0, y0, tile + 2, tile + 2, BLACK)           # the tile's edge
    paste_tile(i, j, x0 + 1, y0 + 1)
    return out


def pictures():
    """(file name, pixels, bits per pixel, palette, transparent index,
    expected width and height)"""
    return [
        ('glyph_open.bmp', glyph_pair(GLYPH_OPEN), 4, VGA16, TRANSPARENT,
         (32, 16)),
        ('glyph_settings.bmp', glyph_pair(GLYPH_SETTINGS), 4, VGA16,
         TRANSPARENT, (32, 16)),
        ('glyph_exit.bmp', glyph_pair(GLYPH_EXIT), 4, VGA16, TRANSPARENT,
         (32, 16)),
        ('check.bmp', glyph_pair(CHECK), 4, VGA16, TRANSPARENT, (36, 18)),
        ('morsela_icon.bmp', cut_icon(parse(ICON_PICTURE)), 4, VGA16,
         TRANSPARENT, (32, 32)),
        ('emblem.bmp', parse(EMBLEM), 4, VGA16, None, (32, 32)),
        ('wood.bmp', parse(WOOD, WOOD_CHARS), 8, WOOD_COLOURS, None,
         (32, 32)),
    ]


# The desktop's icon theme sizes (hicolor), each made from the 32 x 32
# icon: whole multiples by pixel repetition, so the pixel art stays crisp;
# the others from the 96 x 96 repetition averaged down, alpha-weighted, so
# no colour bleeds in from the transparent background.
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def rgba_rows(pixels, palette, transparent):
    return [[(0, 0, 0, 0) if p == transparent else palette[p] + (255,)
             for p in row] for row in pixels]


def repeat(rows, n):
    return [[px for px in row for _ in range(n)] for row in rows
            for _ in range(n)]


def average_down(rows, n):
    out = []
    for y in range(0, len(rows), n):
        line = []
        for x in range(0, len(rows[0]), n):
            block = [rows[y + j][x + i] for j in range(n) for i in range(n)]
            a = sum(px[3] for px in block)
            if a == 0:
                line.append((0, 0, 0, 0))
                continue
            line.append(tuple((sum(px[c] * px[3] for px in block) + a // 2)
                              // a for c in range(3))
                        + ((a + len(block) // 2) // len(block),))
        out.append(line)
    return out


def icon_of_size(rows, size):
    side = len(rows)
    if size % side == 0:
        return repeat(rows, size // side)
    big = repeat(rows, 3)
    if (side * 3) % size:
        raise SystemExit('icon size %d cannot be made' % size)
    return average_down(big, side * 3 // size)


def write_png(path, rows):
    """An 8-bit RGBA PNG, without PIL."""
    def chunk(kind, data):
        body = kind + data
        return (struct.pack('>I', len(data)) + body
                + struct.pack('>I', zlib.crc32(body) & 0xffffffff))
    h, w = len(rows), len(rows[0])
    raw = b''.join(b'\0' + bytes(c for px in row for c in px) for row in rows)
    data = (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))
    with open(path, 'wb') as f:
        f.write(data)


def write_icons(root):
    rows = rgba_rows(cut_icon(parse(ICON_PICTURE)), VGA16, TRANSPARENT)
    for size in ICON_SIZES:
        folder = os.path.join(root, 'data', 'icons', '%dx%d' % (size, size))
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, 'morsela.png'), icon_of_size(rows, size))
        print('wrote data/icons/%dx%d/morsela.png' % (size, size))


def check(name, pixels, transparent, size):
    h, w = len(pixels), len(pixels[0])
    if (w, h) != size:
        raise SystemExit('%s: %dx%d, expected %dx%d' % ((name, w, h) + size))
    if transparent is not None and pixels[h - 1][0] != transparent:
        raise SystemExit('%s: bottom-left pixel is not the transparent '
                         'colour' % name)


def main(argv):
    root = os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    forms = os.path.join(root, 'forms')
    preview_dir = None
    if len(argv) >= 2 and argv[0] == '--preview':
        preview_dir = argv[1]
    for name, pixels, bpp, palette, transparent, size in pictures():
        check(name, pixels, transparent, size)
        write_bmp(os.path.join(forms, name), pixels, bpp, palette)
        if preview_dir:
            base = os.path.join(preview_dir, name[:-4])
            preview(base + '_x8.png', pixels, palette, 8, transparent)
            preview(base + '_x1.png', pixels, palette, 1, transparent)
        print('wrote forms/' + name)
        if name == 'morsela_icon.bmp':
            # The programs' icon on Windows, from the same pixels.
            write_ico(os.path.join(forms, 'morsela.ico'), pixels, palette,
                      transparent)
            print('wrote forms/morsela.ico')
    write_icons(root)

if __name__ == '__main__':
    main(sys.argv[1:])
