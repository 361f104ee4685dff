// The About box: the program's emblem, name, version and credit over a
// wood-grain background, and two links that hand the home page and a mail
// address to the shell.
#pragma once

#include <memory>

#include "platform/ui/Forms.h"
#include "version/Version.h"

class TBitBtn;
class TImage;
class TExtLabel;
class TBitmapForm;

namespace Ui {
class AboutBox;
}

class TAboutBox : public TForm {
    Q_OBJECT
public:
    explicit TAboutBox(TComponent* AOwner);
    ~TAboutBox() override;

    static constexpr const char* HomePage = "https://morsela.example.org/";
    // The subject's space is handed on as it is, not percent-encoded.
    static constexpr const char* MailLink = "mailto:morsela@example.org?subject=Morsela " MORSELA_VERSION;

    TBitBtn* BitBtn1 = nullptr;
    TImage* ProgramIcon = nullptr;
    TExtLabel* ExtLabel1 = nullptr;
    TExtLabel* ExtLabel2 = nullptr;
    TExtLabel* ExtLabel3 = nullptr;
    TBitmapForm* BitmapForm1 = nullptr;
    TExtLabel* ExtLabel4 = nullptr;
    TExtLabel* ExtLabel5 = nullptr;
    TExtLabel* ExtLabel6 = nullptr;

    void ExtLabel4Click(TObject* Sender);
    void ExtLabel6Click(TObject* Sender);

private:
    void OpenAndClose(const char* address);
    void MakeRoomForCaptions();

    std::unique_ptr<Ui::AboutBox> ui;
};

extern TAboutBox* AboutBox;
