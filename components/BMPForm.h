// A non-visual component that tiles a picture over its owner form's
// background. It takes over the form's OnPaint at construction and calls
// the handler it displaced after drawing the tiles.
#pragma once

#include <QPointer>
#include <memory>

#include "platform/ui/Classes.h"
#include "platform/ui/Picture.h"

class TForm;

class TBitmapForm : public TComponent {
public:
    // The owner must be a TForm (EInvalidCast "Invalid class typecast"
    // otherwise, no owner included; the owner is then left untouched).
    explicit TBitmapForm(TComponent* AOwner);
    // Unhooks from a form that lives on: its OnPaint gets back what this
    // component displaced, and a later component that chained to this one
    // goes straight on to that handler.
    ~TBitmapForm() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);

    // The component's own picture; change it in place (then call its
    // Changed) or assign to it: every change repaints the form.
    TPicture* Picture() const { return FPicture.get(); }
    // Copies: nothing empties, a picture or bitmap is copied; any other
    // object raises EConvertError and leaves the picture as it was.
    void SetPicture(std::nullptr_t) { FPicture->Assign(nullptr); }
    void SetPicture(const TPicture* picture) { FPicture->Assign(picture); }
    void SetPicture(const TBitmap* bitmap) { FPicture->Assign(bitmap); }
    void SetPicture(const TObject* object) { FPicture->Assign(object); }

    // The picture's change notification: repaints the form.
    void PictureChanged(TObject* Sender);
    // The form's OnPaint while this component holds it: the tiles, then
    // the displaced handler with the same Sender.
    void FormPaint(TObject* Sender);

    // The link between the form's paint event and this component; the
    // form's handler keeps it alive after the component is gone.
    struct PaintLink;

private:
    std::unique_ptr<TPicture> FPicture;
    QPointer<TForm> FOwnerForm;  // null should the form go first
    std::shared_ptr<PaintLink> FLink;  // holds the previous paint handler
    bool FActive = true;
};
