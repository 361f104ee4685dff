// The main window: menus, tool bar, the cell grid and the status bar, the
// source picture and the cutting state that the load, options, drawing,
// selection and save commands share.
#pragma once

#include <memory>
#include <string>

#include "platform/graphics/Graphics.h"
#include "platform/ui/Classes.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Forms.h"
#include "platform/ui/Grids.h"

class TMainMenu;
class TMenuItem;
class TPopupMenu;
class TSpeedBar;
class TSpeedbarSection;
class TSpeedItem;
class TStatusBar;

namespace Ui {
class MorselaForm;
}

// A file dialog of the form: the settings it opens with and the file name
// it keeps from one run to the next (the commands clear it themselves).
struct TPictureDialog {
    enum TKind { dkOpen, dkSave };
    TKind Kind = dkOpen;
    TFileDialogSettings Settings;
    std::string FileName;

    // Runs the dialog through Dialogs() with FileName in and out; false
    // when the user cancelled (FileName is then unchanged).
    bool Execute(QWidget* parent);
};

class TMorselaForm : public TForm {
    Q_OBJECT
public:
    explicit TMorselaForm(TComponent* AOwner);
    ~TMorselaForm() override;

    // Components of the layout, in the layout's declared order.
    TMainMenu* MainMenu = nullptr;
    TMenuItem* FileMenu = nullptr;
    TMenuItem* Exit1 = nullptr;
    TMenuItem* N2 = nullptr;
    TMenuItem* Save1 = nullptr;
    TMenuItem* miLoadBitmap = nullptr;
    TSpeedBar* SpeedBar = nullptr;
    TSpeedItem* bLoadButton = nullptr;
    TDrawGrid* DrawGrid = nullptr;
    TPictureDialog OpenDialog;
    TStatusBar* StatusBar = nullptr;
    TSpeedItem* bCloseButton = nullptr;
    TMenuItem* HelpMenu = nullptr;
    TMenuItem* miAbout = nullptr;
    TSpeedbarSection* SpeedbarSection1 = nullptr;
    TSpeedItem* bBitmapSettings = nullptr;
    TPopupMenu* GridPopupMenu = nullptr;
    TMenuItem* miBatchSave = nullptr;
    TMenuItem* miSelectedSave = nullptr;
    TPictureDialog SaveDialog;
    TMenuItem* SelectedSave1 = nullptr;
    TMenuItem* BatchSave1 = nullptr;

    // Handlers, in declared order.
    void DrawGridDrawCell(TObject* Sender, int ACol, int ARow, TRect Rect, TGridDrawState State);
    void CloseApp(TObject* Sender);
    void LoadBitmap(TObject* Sender);
    void FormCreate(TObject* Sender);
    void FormDestroy(TObject* Sender);
    void DrawGridMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void DrawGridMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
    void DrawGridMouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
    void miAboutClick(TObject* Sender);
    void BitmapSettings(TObject* Sender);
    void miSelectedSaveClick(TObject* Sender);  // app/morsela_save.cpp
    void miBatchSaveClick(TObject* Sender);     // app/morsela_save.cpp

    // The cutting state. SourceBitmap exists from FormCreate to FormDestroy.
    std::unique_ptr<TBitmap> SourceBitmap;
    bool BitmapLoaded = false;
    bool ProposeCutting = false;
    std::int32_t CellW = 0;
    std::int32_t CellH = 0;
    std::int32_t GridCols = 0;
    std::int32_t GridRows = 0;
    TGridRect LastSelection;
    bool ButtonHeld = false;

    // Panel 3's description of a selection with the current cell size:
    // "Selected: 2x3 (16x16)" or "Selected: 1x0 - 3x2 (48x48)".
    std::string SelectionText(const TGridRect& sel) const;

private:
    std::unique_ptr<Ui::MorselaForm> ui;
};

extern TMorselaForm* MorselaForm;
