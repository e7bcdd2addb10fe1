#pragma once

#include "core/palette.h"
#include "domain/share/share_poster_data.h"

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

namespace vellora {

// The modules of a QR code (automatic version, level L, no quiet zone): row-major, true = dark.
struct QrMatrix
{
    int size = 0;
    std::vector<bool> dark{};

    bool at(int x, int y) const { return dark[static_cast<size_t>(y * size + x)]; }
};

// None when the text cannot be encoded.
std::optional<QrMatrix> encodeQrCode(const QByteArray &text);

// The share image: title, date and subtitle, up to 25 rows with their subtasks, the more-items
// note, and a footer with the app icon, name, tagline and the QR code of the download page.
// 360 points wide; as high as its content.
class TodoSharePoster final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 360;
    static constexpr double kImageScale = 3.0;

    explicit TodoSharePoster(QWidget *parent = nullptr);

    void setData(SharePosterData data);
    const SharePosterData &data() const { return m_data; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The poster drawn at `scale` times its size (1080 pixels wide at 3), from the palette and font
    // given: what is shared and saved.
    static QImage render(const SharePosterData &data, const AppPalette &palette, const QFont &base,
                         double scale = kImageScale);
    // The height the poster needs for the data and font.
    static int heightFor(const SharePosterData &data, const QFont &base);
    // PNG bytes of render(); empty when encoding fails.
    static QByteArray renderPng(const SharePosterData &data, const AppPalette &palette, const QFont &base,
                                double scale = kImageScale);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    SharePosterData m_data;
};

} // namespace vellora
