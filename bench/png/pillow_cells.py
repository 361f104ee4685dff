# The same batch in Pillow, as a user would script it in one process:
# open the sheet, then crop and save every CELL x CELL cell as a PNG with
# Pillow's defaults. Run with Debian's /usr/bin/python3.
import sys

from PIL import Image

src, cell, out = sys.argv[1], int(sys.argv[2]), sys.argv[3]
im = Image.open(src)
im.load()
w, h = im.size
n = 0
for y in range(0, h - cell + 1, cell):
    for x in range(0, w - cell + 1, cell):
        im.crop((x, y, x + cell, y + cell)).save('%s/batch%03X.png' % (out, n))
        n += 1
