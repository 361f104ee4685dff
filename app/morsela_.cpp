#include "app/morsela_.h"

#include <QIcon>
#include <QPixmap>
#include <algorithm>

#include "components/DesignFont.h"
#include "cutting/Geometry.h"
#include "cutting/Paths.h"
#include "dialogs/bmpopt.h"
#include "platform/ui/Canvas.h"
#include "platform/ui/ComCtrls.h"
#include "platform/ui/Menus.h"
#include "platform/ui/SpeedBar.h"
#include "platform/ui/StdCtrls.h"
#include "ui_MorselaForm.h"

#include "dialogs/About.h"

// The pictures of forms/morsela.qrc live in a static library, where nothing
// would pull their registration in; this does.
static void InitMorselaResources() { Q_INIT_RESOURCE(morsela); }

TMorselaForm* MorselaForm = nullptr;

namespace {

TMenuItem* ItemOf(QAction* action)
{
    TMenuItem* item = TMenuItem::FromAction(action);
    if (!item)
        throw Exception("Menu item missing from the main window's layout");
    return item;
}

}  // namespace

bool TPictureDialog::Execute(QWidget* parent)
{
    if (Kind == dkSave)
        return Dialogs().ExecuteSavePicture(parent, Settings, FileName);
    return Dialogs().ExecuteOpenPicture(parent, Settings, FileName);
}

TMorselaForm::TMorselaForm(TComponent* AOwner) : TForm(AOwner), ui(std::make_unique<Ui::MorselaForm>())
{
    InitMorselaResources();
    setFont(DesignFont());
    BeginLoading();
    ui->setupUi(this);
    AdoptComponents();

    MainMenu = ui->MainMenu;
    FileMenu = ItemOf(ui->FileMenu->menuAction());
    Exit1 = ItemOf(ui->Exit1);
    N2 = ItemOf(ui->N2);
    Save1 = ItemOf(ui->Save1);
    miLoadBitmap = ItemOf(ui->miLoadBitmap);
    SpeedBar = ui->SpeedBar;
    bLoadButton = ui->bLoadButton;
    DrawGrid = ui->DrawGrid;
    StatusBar = ui->StatusBar;
    bCloseButton = ui->bCloseButton;
    HelpMenu = ItemOf(ui->HelpMenu->menuAction());
    miAbout = ItemOf(ui->miAbout);
    SpeedbarSection1 = ui->SpeedbarSection1;
    bBitmapSettings = ui->bBitmapSettings;
    GridPopupMenu = ui->GridPopupMenu;
    miBatchSave = ItemOf(ui->miBatchSave);
    miSelectedSave = ItemOf(ui->miSelectedSave);
    SelectedSave1 = ItemOf(ui->SelectedSave1);
    BatchSave1 = ItemOf(ui->BatchSave1);

    SetCaption("Morsela");
    SpeedBar->setFont(DesignFont());
    SetDesignBounds(255, 112, 480, 345, false);
    // The icon's bottom-left colour is its see-through one, as for glyphs.
    const TBitmap icon = LoadResourceBitmap(":/forms/morsela_icon.bmp");
    if (!icon.Empty()) {
        const std::vector<QImage> masked = SplitGlyphs(ToQImage(icon), 1);
        if (!masked.empty())
            setWindowIcon(QIcon(QPixmap::fromImage(masked.front())));
    }

    // The grid's design-time counts and sizes; every load replaces them.
    DrawGrid->SetColCount(20);
    DrawGrid->SetRowCount(25);
    DrawGrid->SetDefaultColWidth(16);
    DrawGrid->SetDefaultRowHeight(16);
    DrawGrid->SetDefaultDrawing(false);
    DrawGrid->SetPopupMenu(GridPopupMenu);
    // Hidden until the first load, yet keeping its place between the tool
    // bar and the status bar.
    QSizePolicy policy = DrawGrid->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    DrawGrid->setSizePolicy(policy);
    DrawGrid->setVisible(false);
    miSelectedSave->SetDefault(true);

    OpenDialog.Kind = TPictureDialog::dkOpen;
    OpenDialog.Settings.Title = "Opening bitmap";
    OpenDialog.Settings.Filter = "Bitmaps (*.bmp)|*.bmp";
    OpenDialog.Settings.DefaultExt = "BMP";
    OpenDialog.Settings.Options = ofReadOnly | ofHideReadOnly | ofFileMustExist;
    SaveDialog.Kind = TPictureDialog::dkSave;
    SaveDialog.Settings.Title = "Saving bitmap";
    SaveDialog.Settings.Filter = "Bitmaps (*.bmp)|*.bmp";
    SaveDialog.Settings.DefaultExt = "bmp";
    SaveDialog.Settings.Options = ofOverwritePrompt | ofHideReadOnly | ofPathMustExist;

    OnCreate = [this](TObject* s) { FormCreate(s); };
    OnDestroy = [this](TObject* s) { FormDestroy(s); };
    const TNotifyEvent load = [this](TObject* s) { LoadBitmap(s); };
    const TNotifyEvent settings = [this](TObject* s) { BitmapSettings(s); };
    const TNotifyEvent close = [this](TObject* s) { CloseApp(s); };
    const TNotifyEvent selectedSave = [this](TObject* s) { miSelectedSaveClick(s); };
    const TNotifyEvent batchSave = [this](TObject* s) { miBatchSaveClick(s); };
    bLoadButton->OnClick = load;
    miLoadBitmap->OnClick = load;
    bBitmapSettings->OnClick = settings;
    Save1->OnClick = settings;
    bCloseButton->OnClick = close;
    Exit1->OnClick = close;
    miAbout->OnClick = [this](TObject* s) { miAboutClick(s); };
    SelectedSave1->OnClick = selectedSave;
    miSelectedSave->OnClick = selectedSave;
    BatchSave1->OnClick = batchSave;
    miBatchSave->OnClick = batchSave;
    DrawGrid->OnDrawCell = [this](TObject* s, int c, int r, TRect rect, TGridDrawState st) {
        DrawGridDrawCell(s, c, r, rect, st);
    };
    DrawGrid->OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        DrawGridMouseDown(s, b, sh, x, y);
    };
    DrawGrid->OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState sh, int x, int y) {
        DrawGridMouseUp(s, b, sh, x, y);
    };
    DrawGrid->OnMouseMove = [this](TObject* s, TShiftState sh, int x, int y) { DrawGridMouseMove(s, sh, x, y); };

    FormCreated();
}

TMorselaForm::~TMorselaForm()
{
    // Here, not in TForm's destructor: by then this form's own members
    // (SourceBitmap among them) would be gone.
    FireEvent(OnDestroy, this);
    OnDestroy = nullptr;
    if (MorselaForm == this)
        MorselaForm = nullptr;
}

void TMorselaForm::DrawGridDrawCell(TObject*, int ACol, int ARow, TRect Rect, TGridDrawState State)
{
    TCanvas* canvas = DrawGrid->Canvas();
    if (!canvas || !SourceBitmap)
        return;
    const TRect block = CellBlock(ACol, ARow, CellW, CellH);
    canvas->Brush.Color = clWhite;
    canvas->Brush.Style = bsSolid;
    if (State & (gdSelected | gdFocused)) {
        // White XOR the picture: the cell in inverted colours.
        canvas->CopyMode = SRCINVERT;
        canvas->FillRect(Rect);
        canvas->CopyRect(Rect, SourceBitmap->Canvas(), block);
    } else {
        canvas->CopyMode = SRCCOPY;
        canvas->CopyRect(Rect, SourceBitmap->Canvas(), block);
    }
}

void TMorselaForm::CloseApp(TObject*) { Close(); }

void TMorselaForm::LoadBitmap(TObject*)
{
    if (!OpenDialog.Execute(this))
        return;
    // Every failure from here on is swallowed: the load just did not happen.
    try {
        SourceBitmap->LoadFromFile(OpenDialog.FileName);
        BitmapLoaded = true;
        ProposeCutting = true;
        BitmapSettings(this);
        StatusBar->Panels()[0].SetText(ExtractFileName(OpenDialog.FileName));
        OpenDialog.FileName.clear();
        DrawGrid->SetSelection(TGridRect{0, 0, 0, 0});
        LastSelection = DrawGrid->Selection();
    } catch (...) {
        BitmapLoaded = false;
        // A read that failed part-way may have changed the picture the
        // grid draws from.
        DrawGrid->Invalidate();
    }
}

void TMorselaForm::FormCreate(TObject*) { SourceBitmap = std::make_unique<TBitmap>(); }

void TMorselaForm::FormDestroy(TObject*) { SourceBitmap.reset(); }

void TMorselaForm::DrawGridMouseDown(TObject*, TMouseButton, TShiftState, int, int)
{
    ButtonHeld = true;
    LastSelection = DrawGrid->Selection();
}

void TMorselaForm::DrawGridMouseUp(TObject*, TMouseButton, TShiftState, int, int)
{
    ButtonHeld = false;
    LastSelection = DrawGrid->Selection();
}

std::string TMorselaForm::SelectionText(const TGridRect& s) const
{
    const TRect size = SelectionOutputRect(s, CellW, CellH);
    const std::string pixels = " (" + std::to_string(size.Width()) + "x" + std::to_string(size.Height()) + ")";
    if (s.Left == s.Right && s.Top == s.Bottom)
        return "Selected: " + std::to_string(s.Left) + "x" + std::to_string(s.Top) + pixels;
    return "Selected: " + std::to_string(s.Left) + "x" + std::to_string(s.Top) + " - " + std::to_string(s.Right) +
           "x" + std::to_string(s.Bottom) + pixels;
}

void TMorselaForm::DrawGridMouseMove(TObject*, TShiftState, int, int)
{
    const TGridRect sel = DrawGrid->Selection();
    // Skip only a move that would change nothing: the selection is the one
    // recorded and panel 3 already describes it (or no button is held, so
    // panel 3 is not ours to write). A press records the new selection
    // before the first move, so comparing with LastSelection alone would
    // leave an older text in the panel.
    const std::string text = SelectionText(sel);
    if (sel == LastSelection && (!ButtonHeld || StatusBar->Panels()[3].Text() == text))
        return;
    LastSelection = sel;
    if (!ButtonHeld)
        return;
    StatusBar->Panels()[3].SetText(text);
}

void TMorselaForm::miAboutClick(TObject*)
{
    if (AboutBox)
        AboutBox->ShowModal();
}

void TMorselaForm::BitmapSettings(TObject*)
{
    if (!BitmapLoaded)
        return;
    const std::int32_t w = SourceBitmap->Width();
    const std::int32_t h = SourceBitmap->Height();
    ExecuteBitmapOptions(CellW, CellH, w, h, ProposeCutting);
    ProposeCutting = false;
    // The dialog hands back cell sides that keep the cut's rules (CellSide).
    DrawGrid->SetColCount(GridCount(w, CellW));
    DrawGrid->SetRowCount(GridCount(h, CellH));
    DrawGrid->SetDefaultColWidth(CellW + 1);
    DrawGrid->SetDefaultRowHeight(CellH + 1);
    DrawGrid->setVisible(true);
    // The setters above repaint only what they change; a new picture of the
    // same size and cutting changes none of them, yet every cell differs.
    DrawGrid->Invalidate();
    GridCols = DrawGrid->ColCount();
    GridRows = DrawGrid->RowCount();
    StatusBar->Panels()[1].SetText("Grid size: " + std::to_string(GridCols) + "x" + std::to_string(GridRows));
    StatusBar->Panels()[2].SetText("Cell size: " + std::to_string(CellW) + "x" + std::to_string(CellH));
}
