// TBitmap's file calls: the file module brings and takes the bytes, the
// codec turns them into pixels and back. One decoder serves both inputs.
#include "BmpCodec.h"
#include "Files.h"
#include "Graphics.h"

void TBitmap::LoadFromMemory(const std::uint8_t* data, std::size_t size)
{
    TMemorySource source(data, size);
    bmp::DecodeBmp(source, *this);
}

void TBitmap::LoadFromFile(const std::string& path)
{
    files::TFileReader file(path);
    bmp::DecodeBmp(file, *this);
}

void TBitmap::SaveToFile(const std::string& path) const
{
    files::TFileWriter writer;
    SaveToFile(path, writer);
}

void TBitmap::SaveToFile(const std::string& path, files::TFileWriter& writer) const
{
    const std::vector<std::uint8_t> image = bmp::EncodeBmp(*this);
    writer.Write(path, image.data(), image.size());
}

std::vector<std::uint8_t> TBitmap::SaveToMemory() const { return bmp::EncodeBmp(*this); }
