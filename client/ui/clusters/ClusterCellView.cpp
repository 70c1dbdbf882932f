/*
 * Shows one country and passes star clicks on. loadFlag and setSelected queue their work on the
 * main queue and look at the cell's country only when that work runs. A click goes the other way:
 * clickFavourite renews the star's texts, writes the state into the country and then tells the
 * delegate. The separator is painted only after setBottomBorder has prepared its gradient.
 */
#include "ClusterCellView.h"

#include "Appearance.h"
#include "ClusterCellDelegate.h"
#include "FlagUtils.h"
#include "FormLoader.h"
#include "Image.h"
#include "ImageView.h"
#include "LocalString.h"
#include "Log.h"
#include "MainQueue.h"
#include "NamedColor.h"
#include "ui_ClusterCellView.h"

#include <QPainter>
#include <QPointer>

const QString ClusterCellView::Identifier = QStringLiteral("ClustersTableCell");

ClusterCellView::ClusterCellView(QWidget* parent)
    : QWidget(parent)
    , m_ui(new Ui::ClusterCellView) {
    // Has to come before initView, which uses the widgets that the form puts into m_ui.
    loadForm(*m_ui, this);
    initView();
}

ClusterCellView::~ClusterCellView() = default;

QLabel* ClusterCellView::textField() const {
    return m_ui->textField;
}

platform::ImageView* ClusterCellView::imageView() const {
    return m_ui->imageView;
}

platform::ImageView* ClusterCellView::markerImage() const {
    return m_ui->markerImage;
}

QToolButton* ClusterCellView::btnFavourite() const {
    return m_ui->btnFavourite;
}

// Must run only once per cell, and the constructor has done that: another call would connect the
// star again, and one click would then run clickFavourite twice.
void ClusterCellView::initView() {
    m_ui->textField->setFont(platform::Appearance::font(9.5));
    // Both pictures sit in one icon under the Off and On states, so the button picks the right one
    // from its checked state and no code has to swap them.
    QIcon star;
    star.addPixmap(platform::Image::named(QStringLiteral("star_off")).pixmap(QSize(40, 40)),
                   QIcon::Normal, QIcon::Off);
    star.addPixmap(platform::Image::named(QStringLiteral("star_on")).pixmap(QSize(40, 40)),
                   QIcon::Normal, QIcon::On);
    m_ui->btnFavourite->setIcon(star);
    // Only the star shows, on and off; a round glow under the pointer.
    QColor hover = platform::NamedColor::named(QStringLiteral("Border2"));
    // HexArgb keeps the colour's alpha in the style sheet; lighter(130) makes the pressed glow 30
    // percent brighter than the hover one.
    m_ui->btnFavourite->setStyleSheet(
        QStringLiteral("QToolButton { border: none; background: transparent; border-radius: 13px; }"
                       "QToolButton:hover { background: %1; }"
                       "QToolButton:pressed { background: %2; }")
            .arg(hover.name(QColor::HexArgb), hover.lighter(130).name(QColor::HexArgb)));
    showFavouriteTexts(m_ui->btnFavourite->isChecked());
    connect(m_ui->btnFavourite, &QToolButton::clicked, this, &ClusterCellView::clickFavourite);
}

void ClusterCellView::loadFlag() {
    // The cell may be destroyed before the queued block runs; the QPointer is then null and the
    // block does nothing.
    QPointer<ClusterCellView> self(this);
    platform::MainQueue::async([self] {
        if (!self) {
            return;
        }
        // Read when the block runs, so a country set after the call still counts. Without a
        // country the code is empty.
        const QString code = self->m_clusterItem ? self->m_clusterItem->countryIso() : QString();
        self->m_ui->imageView->setImage(FlagUtils::defaultInstance()->getFlagForCountryCode(code));
    });
}

void ClusterCellView::setSelected(bool selected) {
    QPointer<ClusterCellView> self(this);
    // The flag is fixed at the call, but the country is the one the cell holds when the block
    // runs. Set the country before the main queue gets its turn.
    platform::MainQueue::async([self, selected] {
        if (!self) {
            return;
        }
        if (self->m_clusterItem) {
            self->m_clusterItem->setClusterSelected(selected);
        }
        self->setIsActiveCluster(selected);
    });
}

// Takes effect at once, yet a setSelected still waiting in the queue runs later and replaces this
// marker.
void ClusterCellView::setIsActiveCluster(bool active) {
    m_ui->markerImage->setImageName(active ? QStringLiteral("location_virtualIP")
                                           : QStringLiteral("location_default"));
}

void ClusterCellView::setFavouriteState(bool on) {
    // setChecked does not emit clicked, so a state set by the program neither reaches the delegate
    // nor is written to the country again.
    m_ui->btnFavourite->setChecked(on);
    showFavouriteTexts(on);
}

QString ClusterCellView::favouriteActionText(bool favourited) {
    return favourited ? LocalString::forKey(QStringLiteral("favourite_remove"))
                      : LocalString::forKey(QStringLiteral("favourite_add"));
}

void ClusterCellView::showFavouriteTexts(bool on) {
    const QString text = favouriteActionText(on);
    m_ui->btnFavourite->setAccessibleName(text);
    m_ui->btnFavourite->setToolTip(text);
}

void ClusterCellView::clickFavourite() {
    platform::Log::plain(QStringLiteral("|ClusterCellView| clickFavourite"));
    // Qt toggles a checkable button before it emits clicked, so this already reads the new state.
    const bool on = m_ui->btnFavourite->isChecked();
    showFavouriteTexts(on);
    if (m_clusterItem) {
        m_clusterItem->setClusterFavourited(on);
    }
    if (m_delegate) {
        m_delegate->clusterCellFavourited(this);
    }
}

void ClusterCellView::setBottomBorder() {
    const QColor edge = platform::NamedColor::named(QStringLiteral("SeparatorGradientEdge"));
    const QColor centre = platform::NamedColor::named(QStringLiteral("SeparatorGradientCenter"));
    // Stops in bounding-box units, so the gradient follows the cell's width.
    m_bottomBorderLayer = QLinearGradient(0, 0, 1, 0);
    m_bottomBorderLayer.setCoordinateMode(QGradient::ObjectMode);
    // In a cell 200 pixels wide the edge colour holds up to 20, blends to the centre colour at 100
    // and back by 180.
    m_bottomBorderLayer.setStops(
        {{0.0, edge}, {0.1, edge}, {0.5, centre}, {0.9, edge}, {1.0, edge}});
    m_hasBottomBorder = true;
    update();
}

void ClusterCellView::paintEvent(QPaintEvent*) {
    if (!m_hasBottomBorder) {
        return;
    }
    QPainter painter(this);
    // The last pixel row: in a cell 40 pixels high this is y = 39.
    painter.fillRect(QRect(0, height() - 1, width(), 1), m_bottomBorderLayer);
}
