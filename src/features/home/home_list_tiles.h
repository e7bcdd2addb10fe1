#pragma once

#include "application/state/settings_enums.h"
#include "core/list_icons.h"
#include "core/palette.h"
#include "features/home/home_lists_model.h"

#include <QAbstractButton>

#include <optional>

namespace vellora {

class MenuButton;

// What a list row or card shows.
struct HomeListTileContent
{
    MaterialIcon icon{};
    QString title{};
    // Second line (the Other row only).
    QString subtitle{};
    qsizetype doneCount = 0;
    qsizetype totalCount = 0;
    bool isCollapsedList = false;
    bool isPrivate = false;
    bool isPinned = false;
    bool selected = false;
    // None: the accent.
    std::optional<Argb> listColor{};
    // The menu's actions; none at all shows a chevron instead of the menu button.
    std::optional<HomeListMenuActions> menu{};
    // Cards only.
    HomeListsGridSize gridSize = HomeListsGridSize::medium;
    QStringList previewTitles{};
};

// One list on the home page: a row (list layout) or a card of the grid cell's size. A tap opens
// the list (clicked); the menu button reports the chosen key through menuTriggered.
class HomeListTile final : public QAbstractButton
{
    Q_OBJECT

public:
    enum class Form { row, card };

    HomeListTile(Form form, HomeListTileContent content, bool chinese, QWidget *parent = nullptr);

    const HomeListTileContent &content() const { return m_content; }
    MenuButton *menuButton() const { return m_menu; }
    QString progressText() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void menuTriggered(const QString &key);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void paintRow(QPainter &painter);
    void paintCard(QPainter &painter);

    Form m_form;
    HomeListTileContent m_content;
    bool m_chinese;
    MenuButton *m_menu = nullptr;
};

} // namespace vellora
