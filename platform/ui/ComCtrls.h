// The status bar: a row of panels along the bottom of a window.
//
// Panels are laid out left to right, each as wide as its Width (a design
// width, scaled for the screen) or as its text needs; the last panel
// reaches the right end of the bar whatever its stored width. The
// bar is 19 pixels high. Layout file: the Qt property panelWidths
// ("80,100,100,50") creates the panels.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

class QSizeGrip;
class TStatusBar;

class TStatusPanel {
public:
    const std::string& Text() const { return FText; }
    void SetText(const std::string& text);
    int Width() const { return FWidth; }
    void SetWidth(int width);  // negative widths are taken as 0

private:
    friend class TStatusPanels;
    friend class TStatusBar;
    explicit TStatusPanel(TStatusBar* bar) : FBar(bar) {}
    TStatusBar* FBar;
    std::string FText;
    int FWidth = 50;
};

class TStatusPanels {
public:
    int Count() const { return static_cast<int>(FPanels.size()); }
    // Out of range: Exception("List index out of bounds (N)").
    TStatusPanel& operator[](int index);
    const TStatusPanel& operator[](int index) const;
    TStatusPanel& Items(int index) { return (*this)[index]; }
    TStatusPanel& Add();
    void Clear();

private:
    friend class TStatusBar;
    explicit TStatusPanels(TStatusBar* bar) : FBar(bar) {}
    TStatusBar* FBar;
    std::vector<std::unique_ptr<TStatusPanel>> FPanels;
};

class TStatusBar : public QWidget, public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString panelWidths READ PanelWidthsText WRITE SetPanelWidthsText)
public:
    explicit TStatusBar(QWidget* parent = nullptr);
    ~TStatusBar() override;

    TStatusPanels& Panels() { return FPanels; }
    const TStatusPanels& Panels() const { return FPanels; }

    // The panel's rectangle in bar coordinates (the last one reaches the
    // right end); an empty rectangle for an index out of range.
    // Stored widths are design widths at 96 dpi; a panel is shown as wide
    // as its scaled width, or wider where its text needs it.
    TRect PanelRect(int index) const;
    // Where the panel's text is drawn (clipped to it).
    TRect PanelTextRect(int index) const;

    // A size grip at the right end while the window can be resized.
    bool SizeGrip() const { return FSizeGrip; }
    void SetSizeGrip(bool value);

    QString PanelWidthsText() const;
    void SetPanelWidthsText(const QString& widths);
    void setPanelWidths(const QString& widths) { SetPanelWidthsText(widths); }  // for uic

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    friend class TStatusPanel;
    friend class TStatusPanels;
    void PanelsChanged();
    void PlaceGrip();

    TStatusPanels FPanels{this};
    QPointer<QSizeGrip> FGrip;
    bool FSizeGrip = true;
};
