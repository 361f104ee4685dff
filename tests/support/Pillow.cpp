/*
 * Decodes pictures with Pillow in a separate Python process, to compare with the program's own
 * results. PillowRead writes DumpScript to a temporary folder, runs it once for all paths and
 * parses the single binary file it leaves. Records in that file follow the order of the paths, and
 * each head line gives the lengths of what comes after it. The script and the parser must
 * therefore change together.
 */
#include "Pillow.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/Files.h"

namespace testkit {

namespace {

const char* const Python = "/usr/bin/python3";

// For each file: "mode W H entries bytes\n", the palette as RGB triples,
// then the pixels (one byte each for "P", four for RGBA); or
// "error N\n" and N bytes of message.
const char* const DumpScript = R"(import sys
from PIL import Image
out = open(sys.argv[1], 'wb')
colours = sys.argv[2] == 'colours'
for path in sys.argv[3:]:
    try:
        im = Image.open(path)
        im.load()
        if im.mode == 'P' and not colours:
            pal = bytes(im.getpalette() or [])
            data = im.tobytes()
        else:
            pal = b''
            data = im.convert('RGBA').tobytes()
        out.write(b'%s %d %d %d %d\n' % (im.mode.encode(), im.size[0], im.size[1], len(pal) // 3, len(data)))
        out.write(pal)
        out.write(data)
    except Exception as e:
        msg = str(e).replace('\n', ' ').encode()
        out.write(b'error %d\n' % len(msg))
        out.write(msg)
out.close()
)";

// One argument for the shell, quoted so that nothing in it is special.
std::string Quote(const std::string& s)
{
    // A single quote cannot be escaped inside single quotes, so it closes them, adds an escaped
    // quote and opens them again: it's becomes 'it'\''s'.
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

bool HavePillow()
{
    // Python is started for this check once per process, and the answer is kept.
    static const bool have = Exists(Python) && std::system((std::string(Python) + " -c 'import PIL' >/dev/null 2>&1").c_str()) == 0;
    return have;
}

std::vector<PillowImage> PillowRead(const std::vector<std::string>& paths, bool colours)
{
    std::vector<PillowImage> images(paths.size());
    // Gives the reason to entries that have no result yet; pictures already parsed and errors
    // already noted stay as they are.
    auto failAll = [&](const std::string& why) {
        for (PillowImage& im : images)
            if (im.Error.empty() && im.Mode.empty())
                im.Error = why;
        return images;
    };
    if (!HavePillow())
        return failAll(std::string("Pillow is not installed for ") + Python);
    // Lives until the function returns, so the script and its output are removed on every way out.
    TempDir dir;
    const std::string script = dir.File("dump.py"), out = dir.File("dump.bin"), err = dir.File("err.txt");
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before Python starts.
    std::ofstream(script) << DumpScript;
    std::string cmd = std::string(Python) + " " + Quote(script) + " " + Quote(out) + (colours ? " colours" : " raw");
    for (const std::string& p : paths)
        cmd += " " + Quote(p);
    cmd += " 2>" + Quote(err);
    // The script catches errors per picture and still ends normally. A failure here concerns the
    // whole run, such as an import that fails, and stderr tells why.
    if (std::system(cmd.c_str()) != 0) {
        const Bytes e = ReadFile(err);
        return failAll("Pillow failed: " + std::string(e.begin(), e.end()));
    }
    const Bytes data = ReadFile(out);
    std::size_t at = 0;
    for (PillowImage& im : images) {
        std::size_t nl = at;
        // Only the head line is searched for a newline. Palette and pixels may contain that byte
        // and are skipped by length.
        while (nl < data.size() && data[nl] != '\n')
            ++nl;
        if (nl >= data.size())
            return failAll("Pillow's output ends early");
        std::istringstream head(std::string(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(nl)));
        at = nl + 1;
        std::string mode;
        head >> mode;
        if (mode == "error") {
            std::size_t n = 0;
            head >> n;
            im.Error = "Pillow cannot read the file: " +
                       std::string(data.begin() + std::ptrdiff_t(at), data.begin() + std::ptrdiff_t(std::min(data.size(), at + n)));
            at += n;
            continue;
        }
        std::size_t entries = 0, bytes = 0;
        head >> im.W >> im.H >> entries >> bytes;
        // Checked before anything is indexed. A 2 x 2 "P" picture with 256 entries needs 768 + 4 =
        // 772 bytes after its head.
        if (at + entries * 3 + bytes > data.size())
            return failAll("Pillow's output ends early");
        im.Mode = mode;
        for (std::size_t k = 0; k < entries; ++k, at += 3)
            im.Palette.push_back(std::uint32_t(data[at]) << 16 | std::uint32_t(data[at + 1]) << 8 | data[at + 2]);
        const std::size_t count = std::size_t(im.W) * std::size_t(im.H);
        // With colours the script sends RGBA and no palette even for "P", while Mode still says
        // "P". Other modes always come as RGBA.
        const bool indexed = mode == "P" && !colours;
        if (bytes != count * (indexed ? 1 : 4))
            return failAll("Pillow's output has the wrong size");
        for (std::size_t k = 0; k < count; ++k) {
            if (indexed) {
                im.Pixels.push_back(data[at++]);
            } else {
                // Bytes 11 22 33 FF become 0x112233FF.
                im.Pixels.push_back(std::uint32_t(data[at]) << 24 | std::uint32_t(data[at + 1]) << 16 |
                                    std::uint32_t(data[at + 2]) << 8 | data[at + 3]);
                at += 4;
            }
        }
    }
    return images;
}

PillowImage PillowRead(const std::string& path, bool colours) { return PillowRead(std::vector<std::string>{path}, colours).front(); }

}  // namespace testkit
