#include "Picture.h"

TPicture::TPicture() = default;
TPicture::~TPicture() = default;

TBitmap& TPicture::Bitmap()
{
    if (!FGraphic)
        FGraphic = std::make_unique<TBitmap>();
    return *FGraphic;
}

void TPicture::Assign(std::nullptr_t)
{
    FGraphic.reset();
    Changed();
}

void TPicture::Assign(const TPicture* source)
{
    if (!source) {
        Assign(nullptr);
        return;
    }
    if (source == this) {
        Changed();
        return;
    }
    // Copy first, so a failing copy leaves this picture as it was.
    std::unique_ptr<TBitmap> copy;
    if (source->FGraphic)
        copy = std::make_unique<TBitmap>(*source->FGraphic);
    FGraphic = std::move(copy);
    Changed();
}

void TPicture::Assign(const TBitmap* source)
{
    if (!source) {
        Assign(nullptr);
        return;
    }
    if (source == FGraphic.get()) {
        Changed();
        return;
    }
    auto copy = std::make_unique<TBitmap>(*source);
    FGraphic = std::move(copy);
    Changed();
}

void TPicture::Assign(const TObject* source)
{
    if (!source) {
        Assign(nullptr);
        return;
    }
    if (auto picture = dynamic_cast<const TPicture*>(source)) {
        Assign(picture);
        return;
    }
    throw EConvertError("Cannot assign a " + source->ClassName() + " to a " + ClassName());
}

void TPicture::LoadFromFile(const std::string& path)
{
    auto loaded = std::make_unique<TBitmap>();
    loaded->LoadFromFile(path);
    FGraphic = std::move(loaded);
    Changed();
}

void TPicture::SaveToFile(const std::string& path) const
{
    if (!FGraphic)
        throw EInvalidGraphic("The picture is empty");
    FGraphic->SaveToFile(path);
}

void TPicture::Changed()
{
    FireEvent(OnChange, this);
}
