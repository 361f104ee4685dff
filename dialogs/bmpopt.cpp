#include "dialogs/bmpopt.h"

#include <algorithm>

#include "components/DesignFont.h"
#include "cutting/Geometry.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/RxSpin.h"
#include "platform/ui/StdCtrls.h"
#include "ui_BitmapOptions.h"

// The check-mark glyph is in forms/morsela.qrc, which sits in a static
// library; this pulls its registration in.
static void InitOptionsResources() { Q_INIT_RESOURCE(morsela); }

TBitmapOptions* BitmapOptions = nullptr;

std::string LeftoverText(std::int32_t leftover)
{
    return leftover == 0 ? std::string("none") : "+" + std::to_string(leftover);
}

TBitmapOptions::TBitmapOptions(TComponent* AOwner) : TForm(AOwner), ui(std::make_unique<Ui::BitmapOptions>())
{
    InitOptionsResources();
    // Set before the layout, so every control inherits it.
    setFont(DesignFont());

    BeginLoading();
    ui->setupUi(this);
    AdoptComponents();

    GroupBox1 = ui->GroupBox1;
    CellSize = ui->CellSize;
    GridSize = ui->GridSize;
    Label1 = ui->Label1;
    Label2 = ui->Label2;
    Label3 = ui->Label3;
    Label4 = ui->Label4;
    Label5 = ui->Label5;
    BitBtn1 = ui->BitBtn1;
    CellWidthMod = ui->CellWidthMod;
    CellHeightMod = ui->CellHeightMod;
    CellWidth = ui->CellWidth;
    CellHeight = ui->CellHeight;
    ColCount = ui->ColCount;
    RowCount = ui->RowCount;

    // The style's radio mark may need more room than the design allowed;
    // nothing lies to the right of either button, so they may grow.
    for (TRadioButton* radio : {CellSize, GridSize})
        if (radio->sizeHint().width() > radio->width())
            radio->resize(radio->sizeHint().width(), radio->height());

    SetCaption("Bitmap Options");
    SetBorderStyle(bsDialog);
    SetBorderIcons(0);
    SetPosition(poDesigned);
    SetDesignBounds(243, 134, 227, 238, true);

    OnShow = [this](TObject* s) { FormShow(s); };
    CellSize->OnClick = [this](TObject* s) { RadioClick(s); };
    GridSize->OnClick = [this](TObject* s) { RadioClick(s); };
    CellWidth->OnChange = [this](TObject* s) { CellWidthChange(s); };
    CellHeight->OnChange = [this](TObject* s) { CellHeightChange(s); };
    ColCount->OnChange = [this](TObject* s) { ColCountChange(s); };
    RowCount->OnChange = [this](TObject* s) { RowCountChange(s); };

    FormCreated();
}

TBitmapOptions::~TBitmapOptions()
{
    if (BitmapOptions == this)
        BitmapOptions = nullptr;
}

void TBitmapOptions::ShowCount(TRxSpinEdit* editor, std::int32_t count)
{
    if (!CellSize->Checked()) {
        editor->SetValue(count);
        // A count clamped to the number the editor already showed runs no
        // handler, which would leave the cell side of the unclamped count
        // behind a count editor that says otherwise.
        const std::int32_t field = editor == ColCount ? FCols : FRows;
        if (editor->AsInteger() != field)
            FireEvent(editor->OnChange, editor);
        return;
    }
    // Writing MaxValue never re-clamps what is shown, so the bound can be
    // widened for this one write and put back.
    const double bound = editor->MaxValue();
    if (count > bound)
        editor->SetMaxValue(count);
    editor->SetValue(count);
    editor->SetMaxValue(bound);
}

void TBitmapOptions::RefreshLeftovers()
{
    CellWidthMod->SetCaption(LeftoverText(Leftover(FBitmapW, FCellW)));
    CellHeightMod->SetCaption(LeftoverText(Leftover(FBitmapH, FCellH)));
}

void TBitmapOptions::CellWidthChange(TObject*)
{
    if (!CellSize->Checked())
        return;
    FCellW = CellSide(CellWidth->AsInteger());
    FCols = GridCount(FBitmapW, FCellW);
    ShowCount(ColCount, FCols);
    CellWidthMod->SetCaption(LeftoverText(Leftover(FBitmapW, FCellW)));
}

void TBitmapOptions::CellHeightChange(TObject*)
{
    if (!CellSize->Checked())
        return;
    FCellH = CellSide(CellHeight->AsInteger());
    FRows = GridCount(FBitmapH, FCellH);
    ShowCount(RowCount, FRows);
    CellHeightMod->SetCaption(LeftoverText(Leftover(FBitmapH, FCellH)));
}

void TBitmapOptions::ColCountChange(TObject*)
{
    if (!GridSize->Checked())
        return;
    FCols = ClampGridCount(FBitmapW, ColCount->AsInteger());
    FCellW = CellSideFromCount(FBitmapW, FCols);
    CellWidth->SetValue(FCellW);
    CellWidthMod->SetCaption(LeftoverText(Leftover(FBitmapW, FCellW)));
}

void TBitmapOptions::RowCountChange(TObject*)
{
    if (!GridSize->Checked())
        return;
    FRows = ClampGridCount(FBitmapH, RowCount->AsInteger());
    FCellH = CellSideFromCount(FBitmapH, FRows);
    CellHeight->SetValue(FCellH);
    CellHeightMod->SetCaption(LeftoverText(Leftover(FBitmapH, FCellH)));
}

void TBitmapOptions::FormShow(TObject*)
{
    Label5->SetCaption("Bitmap size: " + std::to_string(FBitmapW) + "x" + std::to_string(FBitmapH));
    if (FPropose) {
        FCellW = ProposedCellSide(FBitmapW);
        FCellH = ProposedCellSide(FBitmapH);
    }
    // The editors cannot show a cell side outside 1..side; the fields follow
    // them, so what is handed back is always what was shown.
    FCellW = std::min(CellSide(FCellW), MaxCellSide(FBitmapW));
    FCellH = std::min(CellSide(FCellH), MaxCellSide(FBitmapH));
    FCols = GridCount(FBitmapW, FCellW);
    FRows = GridCount(FBitmapH, FCellH);

    // Each bound before its value; each value read from its field at the
    // moment of the write, since earlier writes may have run a handler.
    CellWidth->SetMaxValue(MaxCellSide(FBitmapW));
    CellWidth->SetValue(FCellW);
    CellHeight->SetMaxValue(MaxCellSide(FBitmapH));
    CellHeight->SetValue(FCellH);
    ColCount->SetMaxValue(GridCountEditorBound(FBitmapW));
    ShowCount(ColCount, FCols);
    RowCount->SetMaxValue(GridCountEditorBound(FBitmapH));
    ShowCount(RowCount, FRows);

    // A write of the number an editor already shows runs no handler, which
    // would leave a label from an earlier picture.
    RefreshLeftovers();
}

void TBitmapOptions::RadioClick(TObject* Sender)
{
    const auto* component = dynamic_cast<TComponent*>(Sender);
    const bool cellMode = component && component->Name() == "CellSize";
    CellWidth->setEnabled(cellMode);
    CellHeight->setEnabled(cellMode);
    ColCount->setEnabled(!cellMode);
    RowCount->setEnabled(!cellMode);
}

void ExecuteBitmapOptions(std::int32_t& CellW, std::int32_t& CellH, std::int32_t BitmapW, std::int32_t BitmapH,
                          bool Propose)
{
    TBitmapOptions* dialog = BitmapOptions;
    if (!dialog)
        throw Exception("The cutting options dialog does not exist");
    dialog->FCellW = CellW;
    dialog->FCellH = CellH;
    dialog->FBitmapW = BitmapW;
    dialog->FBitmapH = BitmapH;
    dialog->FPropose = Propose;
    dialog->ShowModal();
    CellW = dialog->FCellW;
    CellH = dialog->FCellH;
}
