#pragma once

#include "core/typography.h"

#include <QCoroTask>

#include <QComboBox>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;

namespace vellora {

class AppearanceSettings;

// The font families in their order, each label drawn in its own font (Qt::FontRole). A choice
// reports its id; choosing the custom entry asks for the name dialog every time, also while it is
// current, so it reacts to `activated`, not to a changed index. The shown entry always follows
// display(), never the last click.
class FontFamilyDropdown final : public QComboBox
{
    Q_OBJECT

public:
    explicit FontFamilyDropdown(QWidget *parent = nullptr);

    void display(bool chinese, AppFontFamilyId current, const QString &customFamily);
    AppFontFamilyId shownFamily() const;

    std::function<void(AppFontFamilyId)> onFamily;
    std::function<void()> onCustom;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshFonts();

    bool m_chinese = true;
    AppFontFamilyId m_current = AppFontFamilyId::system;
    QString m_customFamily;
};

// The dialog that names an installed font ("appearance-font-custom-dialog"), pre-filled with the
// stored name. Apply (or Enter) stores the trimmed name and makes the custom family current; an
// empty name says so and keeps the dialog open. Completes when it closes.
QCoro::Task<void> openCustomFontDialog(QWidget *from, AppearanceSettings &settings);

// The text size: "P%" with the reset to standard, a slider from 0.8 to 1.6 in steps of 0.05 and a
// sample line that follows the app-wide text scale.
class FontScalePicker final : public QWidget
{
    Q_OBJECT

public:
    explicit FontScalePicker(QWidget *parent = nullptr);

    void display(bool chinese, double scale, const QString &nimboName);

    std::function<void(double)> onScale;
    std::function<void()> onReset;

    // "115%" for 1.15: the scale in whole percent.
    static QString percentText(double scale);

protected:
    void changeEvent(QEvent *event) override;

private:
    void restyleSlider();

    QLabel *m_value;
    QPushButton *m_reset;
    QSlider *m_slider;
    QLabel *m_sample;
};

} // namespace vellora
