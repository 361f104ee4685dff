// The picture container: holds one graphic (here always a bitmap) or none,
// copies what is assigned to it, and tells its owner of every change.
#pragma once

#include <memory>
#include <string>

#include "Classes.h"

class TPicture : public TObject {
public:
    TPicture();
    ~TPicture() override;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // The graphic, or none.
    TBitmap* Graphic() const { return FGraphic.get(); }
    // The graphic as a bitmap; an empty picture gets an empty bitmap first
    // (without a change notification: nothing visible changed yet). Whoever
    // changes the bitmap in place calls Changed afterwards.
    TBitmap& Bitmap();

    int Width() const { return FGraphic ? FGraphic->Width() : 0; }
    int Height() const { return FGraphic ? FGraphic->Height() : 0; }

    // Copies: nothing empties the picture; another picture's graphic (or
    // its emptiness); a bitmap. Each fires OnChange.
    void Assign(std::nullptr_t);
    void Assign(const TPicture* source);
    void Assign(const TBitmap* source);
    // Any other object raises EConvertError "Cannot assign a X to a
    // TPicture" and leaves the picture as it was; a picture is copied.
    void Assign(const TObject* source);

    // Reads a bitmap file; on failure (EBmpError, EFileError) the picture
    // is unchanged and no change is notified.
    void LoadFromFile(const std::string& path);
    // Writes the graphic; an empty picture raises EInvalidGraphic.
    void SaveToFile(const std::string& path) const;

    // Fires OnChange with the picture as Sender.
    void Changed();
    TNotifyEvent OnChange;

private:
    std::unique_ptr<TBitmap> FGraphic;
};
