// The tool bar: a strip of flat glyph buttons grouped in sections.
//
// Widget tree (as a layout file builds it):
//     TSpeedBar                       the strip, BtnHeight + 2 * BtnOffsetVert high
//       TSpeedbarSection  (hidden)    a named group; Caption, no drawing
//       TSpeedItem ...                buttons, children of the bar, placed at
//                                     their (Left, Top) inside the bar
// An item names its section with SetSection (layout: Qt property
// "section", the section's object name); without one it belongs to the
// bar's first section. Items that a layout nests inside a section's widget
// are moved to the bar itself (same place) when loading ends.
//
// Items are BtnWidth x BtnHeight. Each shows its glyph only (the item
// caption names the item and is not drawn); the glyph strip holds
// NumGlyphs images side by side (normal, disabled), and the colour of its
// bottom-left pixel is transparent. Tooltips show the short hint, the part
// of Hint before "|", while the bar's ShowHint is on.
//
// Options: sbFlatBtns: no button frame until the mouse is over a button
// (raised) or it is pressed (sunken). sbGrayedBtns: the glyph is drawn in
// its disabled image except while the mouse is over the button.
// sbTransparentBtns: buttons draw no face, the bar shows through.
// sbAllowDrag: the user may move the bar to the other edge: a drag started
// on the bar's empty area (not on a button) and released in the lower half
// of the parent moves the bar to the bottom (above a status bar that sits
// at the bottom of the same layout), released in the upper half moves it
// back to the top. The bar must sit in a vertical QBoxLayout for that;
// otherwise the drag does nothing.
#pragma once

#include <QImage>
#include <QToolButton>
#include <QWidget>
#include <string>

#include "Classes.h"

enum TBoundLine { blTop = 1, blBottom = 2, blLeft = 4, blRight = 8 };
enum TSpeedbarOption { sbAllowDrag = 1, sbFlatBtns = 2, sbGrayedBtns = 4, sbTransparentBtns = 8 };

class TSpeedItem;

class TSpeedbarSection : public QWidget, public TComponent {
    Q_OBJECT
    Q_PROPERTY(QString caption READ QCaption WRITE SetQCaption)
public:
    explicit TSpeedbarSection(QWidget* parent = nullptr);

    std::string Caption() const { return FCaption; }
    void SetCaption(const std::string& caption) { FCaption = caption; }

    // The items of this section, in creation order.
    int Count() const;
    TSpeedItem* Items(int index) const;  // throws Exception when out of range

    QString QCaption() const { return QString::fromStdString(FCaption); }
    void SetQCaption(const QString& caption) { FCaption = caption.toStdString(); }
    void setCaption(const QString& caption) { SetQCaption(caption); }  // for uic

private:
    std::string FCaption;
};

// Qt properties (layout file): boundLines, options, btnWidth, btnHeight,
// btnOffsetHorz, btnOffsetVert (int), showHint (bool).
class TSpeedBar : public QWidget, public TComponent {
    Q_OBJECT
    Q_PROPERTY(int boundLines READ BoundLines WRITE SetBoundLines)
    Q_PROPERTY(int options READ Options WRITE SetOptions)
    Q_PROPERTY(int btnWidth READ BtnWidth WRITE SetBtnWidth)
    Q_PROPERTY(int btnHeight READ BtnHeight WRITE SetBtnHeight)
    Q_PROPERTY(int btnOffsetHorz READ BtnOffsetHorz WRITE SetBtnOffsetHorz)
    Q_PROPERTY(int btnOffsetVert READ BtnOffsetVert WRITE SetBtnOffsetVert)
    Q_PROPERTY(bool showHint READ ShowHint WRITE SetShowHint)
public:
    explicit TSpeedBar(QWidget* parent = nullptr);

    int BoundLines() const { return FBoundLines; }  // set of TBoundLine
    void SetBoundLines(int lines);
    int Options() const { return FOptions; }  // set of TSpeedbarOption
    void SetOptions(int options);
    int BtnWidth() const { return FBtnWidth; }
    void SetBtnWidth(int w);
    int BtnHeight() const { return FBtnHeight; }
    void SetBtnHeight(int h);
    int BtnOffsetHorz() const { return FBtnOffsetHorz; }
    void SetBtnOffsetHorz(int v);
    int BtnOffsetVert() const { return FBtnOffsetVert; }
    void SetBtnOffsetVert(int v);
    bool ShowHint() const { return FShowHint; }
    void SetShowHint(bool value) { FShowHint = value; }

    int SectionCount() const;
    TSpeedbarSection* Sections(int index) const;  // throws Exception when out of range
    int ItemCount() const;
    TSpeedItem* Items(int index) const;  // throws Exception when out of range

    // The setters uic calls for the Qt properties.
    void setBoundLines(int lines) { SetBoundLines(lines); }
    void setOptions(int options) { SetOptions(options); }
    void setBtnWidth(int w) { SetBtnWidth(w); }
    void setBtnHeight(int h) { SetBtnHeight(h); }
    void setBtnOffsetHorz(int v) { SetBtnOffsetHorz(v); }
    void setBtnOffsetVert(int v) { SetBtnOffsetVert(v); }
    void setShowHint(bool value) { SetShowHint(value); }

    // Whether the bar sits at the bottom of its parent's layout after a drag.
    bool AtBottom() const { return FAtBottom; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void Loaded() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class TSpeedItem;
    void LayoutItems();
    void DockAt(bool bottom);

    int FBoundLines = 0;
    int FOptions = 0;
    int FBtnWidth = 24;
    int FBtnHeight = 23;
    int FBtnOffsetHorz = 3;
    int FBtnOffsetVert = 3;
    bool FShowHint = true;
    bool FDragging = false;
    bool FAtBottom = false;
};

// Qt properties (layout file): caption, hint, section (QString),
// glyphResource (QString, a resource path read by LoadResourceBitmap),
// numGlyphs, spacing (int).
class TSpeedItem : public QToolButton, public TComponent, public TSelfSizing {
    Q_OBJECT
    Q_PROPERTY(QString caption READ QCaption WRITE SetQCaption)
    Q_PROPERTY(QString hint READ QHint WRITE SetQHint)
    Q_PROPERTY(QString section READ SectionName WRITE SetSectionName)
    Q_PROPERTY(QString glyphResource READ GlyphResource WRITE SetGlyphResource)
    Q_PROPERTY(int numGlyphs READ NumGlyphs WRITE SetNumGlyphs)
    Q_PROPERTY(int spacing READ Spacing WRITE SetSpacing)
public:
    // Its size is the bar's button size, already for this screen.
    bool SizesItself() const override { return true; }
    explicit TSpeedItem(QWidget* parent = nullptr);

    // The item's name inside the bar; not drawn.
    std::string Caption() const { return FCaption; }
    void SetCaption(const std::string& caption);
    // Tooltip = GetShortHint(Hint).
    std::string Hint() const { return FHint; }
    void SetHint(const std::string& hint);

    TSpeedBar* SpeedBar() const;
    TSpeedbarSection* Section() const;
    void SetSection(TSpeedbarSection* section);

    // Position inside the bar; the size is the bar's button size.
    int Left() const { return x(); }
    int Top() const { return y(); }
    void SetLeft(int left);
    void SetTop(int top);

    // A missing or unreadable picture shows no glyph.
    void SetGlyph(const QImage& strip);
    QImage Glyph() const { return FGlyph; }
    QString GlyphResource() const { return FGlyphResource; }
    void SetGlyphResource(const QString& path);
    int NumGlyphs() const { return FNumGlyphs; }
    void SetNumGlyphs(int count);  // 1..4; others ignored
    int Spacing() const { return FSpacing; }
    void SetSpacing(int spacing) { FSpacing = spacing; }

    // Whether the mouse is over the button (the glyph shows in colour).
    bool MouseInControl() const { return FMouseIn; }
    // The image the button draws now: normal or greyed.
    QImage CurrentGlyph() const;

    // Presses the button as a user's click would.
    void Click();
    TNotifyEvent OnClick;

    QString QCaption() const { return QString::fromStdString(FCaption); }
    void SetQCaption(const QString& c) { SetCaption(c.toStdString()); }
    QString QHint() const { return QString::fromStdString(FHint); }
    void SetQHint(const QString& h) { SetHint(h.toStdString()); }
    QString SectionName() const { return FSectionName; }
    void SetSectionName(const QString& name) { FSectionName = name; }
    // The setters uic calls for the Qt properties.
    void setCaption(const QString& c) { SetQCaption(c); }
    void setHint(const QString& h) { SetQHint(h); }
    void setSection(const QString& name) { SetSectionName(name); }
    void setGlyphResource(const QString& path) { SetGlyphResource(path); }
    void setNumGlyphs(int count) { SetNumGlyphs(count); }
    void setSpacing(int spacing) { SetSpacing(spacing); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::string FCaption;
    std::string FHint;
    QString FSectionName;
    QImage FGlyph;
    QString FGlyphResource;
    int FNumGlyphs = 2;
    int FSpacing = 1;
    bool FMouseIn = false;
};
