#include "BMPForm.h"

#include "platform/ui/Canvas.h"
#include "platform/ui/Forms.h"

struct TBitmapForm::PaintLink {
    TBitmapForm* Component = nullptr;  // none once the component is gone
    TNotifyEvent Previous;
};

namespace {

// What the form's OnPaint holds. A named type, so the destructor can tell
// whether the form still holds this component's hook.
struct PaintHook {
    std::shared_ptr<TBitmapForm::PaintLink> Link;
    void operator()(TObject* Sender) const
    {
        if (Link->Component)
            Link->Component->FormPaint(Sender);
        else if (Link->Previous)
            Link->Previous(Sender);
    }
};

}  // namespace

TBitmapForm::TBitmapForm(TComponent* AOwner)
    : TComponent(AOwner), FPicture(std::make_unique<TPicture>())
{
    FActive = true;
    FPicture->OnChange = [this](TObject* Sender) { PictureChanged(Sender); };
    auto* form = dynamic_cast<TForm*>(AOwner);
    if (!form)
        throw EInvalidCast();
    FOwnerForm = form;
    FLink = std::make_shared<PaintLink>();
    FLink->Component = this;
    FLink->Previous = form->OnPaint;
    form->OnPaint = PaintHook{FLink};
}

TBitmapForm::~TBitmapForm()
{
    FPicture->OnChange = nullptr;
    if (!FLink)
        return;
    FLink->Component = nullptr;
    // A form being destroyed has no paint handler left to mend.
    if (FOwnerForm && !(FOwnerForm->ComponentState() & csDestroying)) {
        const PaintHook* hook = FOwnerForm->OnPaint.target<PaintHook>();
        if (hook && hook->Link == FLink) {
            TNotifyEvent previous = FLink->Previous;
            FOwnerForm->OnPaint = previous;
        }
        FOwnerForm->Invalidate();
    }
}

void TBitmapForm::SetActive(bool value)
{
    if (value == FActive)
        return;
    FActive = value;
    if (FOwnerForm)
        FOwnerForm->Invalidate();
}

void TBitmapForm::PictureChanged(TObject*)
{
    if (FOwnerForm)
        FOwnerForm->Invalidate();
}

void TBitmapForm::FormPaint(TObject* Sender)
{
    const TBitmap* graphic = FPicture->Graphic();
    const int w = FPicture->Width(), h = FPicture->Height();
    if (FActive && graphic && w > 0 && h > 0 && FOwnerForm) {
        if (TControlCanvas* canvas = FOwnerForm->Canvas()) {
            // The outer size bounds the tiles: the client area is covered
            // whatever the frame, and what reaches past it is clipped.
            const int formWidth = FOwnerForm->Width(), formHeight = FOwnerForm->Height();
            for (int y = 0; y < formHeight; y += h)
                for (int x = 0; x < formWidth; x += w)
                    canvas->Draw(x, y, *graphic);
        }
    }
    // Keep the link alive even if the previous handler ends this component.
    const std::shared_ptr<PaintLink> link = FLink;
    if (link && link->Previous)
        link->Previous(Sender);
}
