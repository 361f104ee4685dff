#include "dialogs/About.h"

#include <algorithm>

#include "components/BMPForm.h"
#include "components/ExtLabel.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Shell.h"
#include "platform/ui/StdCtrls.h"
#include "ui_About.h"

// The emblem and the wood texture are in forms/about.qrc, inside a static
// library; this pulls its registration in.
static void InitAboutResources() { Q_INIT_RESOURCE(about); }

TAboutBox* AboutBox = nullptr;

TAboutBox::TAboutBox(TComponent* AOwner) : TForm(AOwner), ui(std::make_unique<Ui::AboutBox>())
{
    InitAboutResources();
    // The form's font; of the box's controls only the OK button uses it,
    // the labels carry their own.
    TFont font;
    font.Name = "Times New Roman";
    font.Height = -16;
    font.Color = clBlack;
    font.Charset = RUSSIAN_CHARSET;
    setFont(font.ToQFont());

    BeginLoading();
    ui->setupUi(this);
    AdoptComponents();

    BitBtn1 = ui->BitBtn1;
    ProgramIcon = ui->ProgramIcon;
    ExtLabel1 = ui->ExtLabel1;
    ExtLabel2 = ui->ExtLabel2;
    ExtLabel3 = ui->ExtLabel3;
    ExtLabel4 = ui->ExtLabel4;
    ExtLabel5 = ui->ExtLabel5;
    ExtLabel6 = ui->ExtLabel6;
    // The layout holds the word; the number is the build's.
    ExtLabel2->SetCaption(std::string("Version ") + MORSELA_VERSION);

    // Non-visual: created after the layout's controls, like the layout
    // lists it, and after the form's own paint handler (it has none).
    BitmapForm1 = new TBitmapForm(this);
    BitmapForm1->SetName("BitmapForm1");
    const TBitmap wood = LoadResourceBitmap(":/forms/wood.bmp");
    if (!wood.Empty())
        BitmapForm1->SetPicture(&wood);

    SetCaption("About");
    SetBorderStyle(bsDialog);
    SetBorderIcons(biSystemMenu);
    SetPosition(poScreenCenter);
    SetDesignBounds(200, 108, 298, 243, true);

    ExtLabel4->OnClick = [this](TObject* s) { ExtLabel4Click(s); };
    ExtLabel6->OnClick = [this](TObject* s) { ExtLabel6Click(s); };
    BitBtn1->setFocus();

    FormCreated();
    MakeRoomForCaptions();
}

void TAboutBox::MakeRoomForCaptions()
{
    // The layout's label sizes fit Times New Roman. Where another family
    // stands in for it, a caption may need more room, and painting would
    // break it onto a line below the label's bottom. Such a label is
    // refitted, keeping its left edge (beside the emblem) or its centre
    // (the column of the credit and the links).
    struct Entry {
        TExtLabel* Label;
        bool KeepCentre;
    };
    const Entry entries[] = {{ExtLabel1, false}, {ExtLabel2, false}, {ExtLabel3, true},
                             {ExtLabel4, true},  {ExtLabel5, true},  {ExtLabel6, true}};
    for (const Entry& e : entries) {
        TExtLabel* l = e.Label;
        const int left = l->Left(), top = l->Top(), width = l->Width(), height = l->Height();
        l->SetAutoSize(false);
        l->SetAutoSize(true);  // fits to the caption, left edge kept
        if (l->Width() <= width && l->Height() <= height) {
            l->SetBounds(left, top, width, height);
            continue;
        }
        const int newWidth = std::max(width, l->Width()), newHeight = std::max(height, l->Height());
        int newLeft = e.KeepCentre ? left + (width - newWidth) / 2 : left;
        newLeft = std::max(0, std::min(newLeft, ClientWidth() - newWidth));
        l->SetBounds(newLeft, top, newWidth, newHeight);
    }
}

TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

void TAboutBox::OpenAndClose(const char* address)
{
    // The shell's answer is not looked at: the box closes either way.
    ShellExecuteA(Application ? Application->Handle() : 0, "open", address, nullptr, nullptr, SW_SHOWMAXIMIZED);
    Close();
}

void TAboutBox::ExtLabel4Click(TObject*) { OpenAndClose(HomePage); }
void TAboutBox::ExtLabel6Click(TObject*) { OpenAndClose(MailLink); }
