// The cutting options dialog: settles the cutting by cell size or by grid
// size, keeps both in step and shows the leftover pixels of each side.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/Forms.h"

class TBitBtn;
class TGroupBox;
class TLabel;
class TRadioButton;
class TRxSpinEdit;

namespace Ui {
class BitmapOptions;
}

class TBitmapOptions : public TForm {
    Q_OBJECT
public:
    explicit TBitmapOptions(TComponent* AOwner);
    ~TBitmapOptions() override;

    TGroupBox* GroupBox1 = nullptr;
    TRadioButton* CellSize = nullptr;
    TRadioButton* GridSize = nullptr;
    TLabel* Label1 = nullptr;
    TLabel* Label2 = nullptr;
    TLabel* Label3 = nullptr;
    TLabel* Label4 = nullptr;
    TLabel* Label5 = nullptr;
    TBitBtn* BitBtn1 = nullptr;
    TLabel* CellWidthMod = nullptr;
    TLabel* CellHeightMod = nullptr;
    TRxSpinEdit* CellWidth = nullptr;
    TRxSpinEdit* CellHeight = nullptr;
    TRxSpinEdit* ColCount = nullptr;
    TRxSpinEdit* RowCount = nullptr;

    void CellWidthChange(TObject* Sender);
    void CellHeightChange(TObject* Sender);
    void ColCountChange(TObject* Sender);
    void RowCountChange(TObject* Sender);
    void FormShow(TObject* Sender);
    void RadioClick(TObject* Sender);

private:
    friend void ExecuteBitmapOptions(std::int32_t& CellW, std::int32_t& CellH, std::int32_t BitmapW,
                                     std::int32_t BitmapH, bool Propose);

    // Shows a count in its editor. In cell-size mode the count editors only
    // report, so they show the true count even where it is above their
    // bound (a cell side below 4); the bound itself stays as it was. In
    // grid-size mode the count is clamped to its bound and the cell side
    // follows the count shown, also when the editor already showed it.
    void ShowCount(TRxSpinEdit* editor, std::int32_t count);
    void RefreshLeftovers();

    std::int32_t FCellW = 0;
    std::int32_t FCellH = 0;
    std::int32_t FCols = 0;
    std::int32_t FRows = 0;
    std::int32_t FBitmapW = 0;
    std::int32_t FBitmapH = 0;
    bool FPropose = false;

    std::unique_ptr<Ui::BitmapOptions> ui;
};

extern TBitmapOptions* BitmapOptions;

// Shows BitmapOptions modally for a BitmapW x BitmapH picture, proposing a
// cell size when Propose is set, and writes the cell size the dialog holds
// at its closing (by whatever way) back into CellW and CellH.
void ExecuteBitmapOptions(std::int32_t& CellW, std::int32_t& CellH, std::int32_t BitmapW, std::int32_t BitmapH,
                          bool Propose);

// A leftover label's text: "none" for 0, else "+" and the number.
std::string LeftoverText(std::int32_t leftover);
