#include "platform/chart.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>

#include <QBuffer>
#include <QPointer>
#include <QSignalBlocker>
#include <QTimer>
#include <qcustomplot.h>

#include "platform/app.h"
#include "platform/condense.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace platform {

namespace {
QString qs(const std::string& s) { return QString::fromStdString(s); }
QColor qc(Color c) { return QColor(c.r, c.g, c.b); }

// Horizontal bars from a start to an end at a height; keys run along the bottom axis.
class IntervalPlottable : public QCPAbstractPlottable {
public:
    IntervalPlottable(QCPAxis* key_axis, QCPAxis* value_axis) : QCPAbstractPlottable(key_axis, value_axis) {}

    std::vector<IntervalSeries::Interval> items;
    int bar_height = 10;
    bool marks = true;

    double selectTest(const QPointF&, bool, QVariant*) const override { return -1; }

    QCPRange getKeyRange(bool& found, QCP::SignDomain) const override
    {
        found = !items.empty();
        if (!found)
            return {};
        double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
        for (const auto& i : items) {
            lo = std::min({lo, i.start, i.end});
            hi = std::max({hi, i.start, i.end});
        }
        // room for the labels beside the bars
        double span = hi > lo ? hi - lo : std::max(std::abs(hi), 1.0);
        return {lo - span * 0.05, hi + span * (marks ? 0.2 : 0.05)};
    }

    QCPRange getValueRange(bool& found, QCP::SignDomain, const QCPRange&) const override
    {
        found = !items.empty();
        if (!found)
            return {};
        double lo = std::numeric_limits<double>::max(), hi = std::numeric_limits<double>::lowest();
        for (const auto& i : items) {
            lo = std::min(lo, i.y);
            hi = std::max(hi, i.y);
        }
        return {lo - 1, hi + 1};
    }

protected:
    void draw(QCPPainter* painter) override
    {
        QCPAxis* k = keyAxis();
        QCPAxis* v = valueAxis();
        if (!k || !v)
            return;
        QFontMetrics fm(painter->font());
        for (const auto& i : items) {
            double x1 = k->coordToPixel(std::min(i.start, i.end));
            double x2 = k->coordToPixel(std::max(i.start, i.end));
            double y = v->coordToPixel(i.y);
            QRectF r(x1, y - bar_height / 2.0, std::max(x2 - x1, 1.0), bar_height);
            // Every bar has a black outline, so that a white one shows on a white chart.
            painter->setPen(QPen(Qt::black));
            painter->setBrush(QBrush(qc(i.color)));
            painter->drawRect(r);
            if (marks && !i.label.empty()) {
                painter->setPen(QPen(Qt::black));
                QString t = qs(i.label);
                painter->drawText(QPointF(x2 + 4, y + fm.ascent() / 2.0 - 1), t);
            }
        }
    }

    void drawLegendIcon(QCPPainter*, const QRectF&) const override {}
};

// Whether the pixmap of a paint buffer, which the framework keeps to itself, has no pixels. A
// pixmap whose allocation failed keeps its size and has a depth of 0.
struct BufferAccess : QCPPaintBufferPixmap {
    static bool is_null(const QCPPaintBufferPixmap& b)
    {
        const QPixmap& pixmap = b.*(&BufferAccess::mBuffer);
        return pixmap.isNull() || pixmap.depth() == 0;
    }
};

// The visible ranges of both axes.
struct Ranges {
    QCPRange x, y;
};

// The chart's own mouse: a left drag draws the zoom rectangle (towards the upper left it undoes
// the zoom), a middle drag scrolls, and a zoom or its undo moves the ranges in steps on a timer.
class ChartPlot : public QCustomPlot {
public:
    explicit ChartPlot(QWidget* parent) : QCustomPlot(parent)
    {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { step(); });
    }

    int steps = 1;
    bool scroll = false;
    // The ranges that follow the data, for an undo; nothing when none are to be had now.
    std::function<std::optional<Ranges>()> fitted;

    Ranges ranges() const { return {xAxis->range(), yAxis->range()}; }

    void set_ranges(const Ranges& r)
    {
        xAxis->setRange(r.x);
        yAxis->setRange(r.y);
    }

    void animate_to(const Ranges& to)
    {
        timer_.stop();
        if (steps <= 1) {
            set_ranges(to);
        } else {
            from_ = ranges();
            to_ = to;
            done_ = 0;
            timer_.start();
        }
        replot(rpQueuedReplot);
    }

    bool animating() const { return timer_.isActive(); }

    // A move under way jumps to its end.
    void finish()
    {
        if (!timer_.isActive())
            return;
        timer_.stop();
        set_ranges(to_);
        replot(rpQueuedReplot);
    }

    void stop() { timer_.stop(); }

    // The ranges were fitted to new data: a middle drag under way scrolls no more until the
    // next press, so that the new points stay in view.
    void end_scroll()
    {
        if (scrolling_) {
            scrolling_ = false;
            scroll_held_ = true;
        }
    }

    void undo()
    {
        scrolling_ = false;
        if (!fitted)
            return;
        if (std::optional<Ranges> r = fitted())
            animate_to(*r);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // A new gesture starts from the ranges that the last one went to.
        finish();
        scroll_held_ = false;
        const bool rect_active = selectionRect() && selectionRect()->isActive();
        if (event->button() == Qt::MiddleButton && scroll && !rect_active &&
            axisRect()->rect().contains(event->pos())) {
            scrolling_ = true;
            scroll_from_ = event->pos();
            scroll_start_ = ranges();
            event->accept();
            return;
        }
        scrolling_ = false;
        QCustomPlot::mousePressEvent(event);
        // Only the left button draws a zoom rectangle. A right press opens the pop-up menu, which
        // takes the release, so a rectangle started by it would follow the pointer and be drawn
        // into images.
        if (event->button() != Qt::LeftButton && selectionRect() && selectionRect()->isActive())
            selectionRect()->cancel();
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // The release may have gone to a pop-up menu: a move without the button ends the scroll.
        if (!(event->buttons() & Qt::MiddleButton))
            scrolling_ = scroll_held_ = false;
        if (scrolling_) {
            scroll_to(event->pos());
            event->accept();
            return;
        }
        // The rest of a drag whose scroll new data ended.
        if (scroll_held_) {
            event->accept();
            return;
        }
        QCustomPlot::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (scrolling_ && event->button() == Qt::MiddleButton) {
            scroll_to(event->pos());
            scrolling_ = false;
            event->accept();
            return;
        }
        if (scroll_held_ && event->button() == Qt::MiddleButton) {
            scroll_held_ = false;
            event->accept();
            return;
        }
        QCustomPlot::mouseReleaseEvent(event);
    }

    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        QCustomPlot::mouseDoubleClickEvent(event);
        if (selectionRectMode() == QCP::srmZoom)
            undo();
    }

    void wheelEvent(QWheelEvent* event) override
    {
        finish();
        QCustomPlot::wheelEvent(event);
    }

    // A buffer that could not be allocated when the chart was laid out is null, and would show
    // as an empty chart without a word: the drawing is left out and said, and the buffers are
    // made again before the next try.
    void paintEvent(QPaintEvent* event) override
    {
        const bool lost = std::any_of(mPaintBuffers.begin(), mPaintBuffers.end(), [](const auto& b) {
            const auto* pixmap = dynamic_cast<const QCPPaintBufferPixmap*>(b.data());
            return pixmap && !b->size().isEmpty() && BufferAccess::is_null(*pixmap);
        });
        if (!lost) {
            QCustomPlot::paintEvent(event);
            return;
        }
        for (const auto& b : mPaintBuffers)
            b->setSize(QSize());
        drawing_skipped(this, [plot = QPointer<ChartPlot>(this)] {
            if (plot)
                plot->replot(rpQueuedReplot);
        });
    }

    // The end of a left drag: zoom to the rectangle, or undo when it was drawn towards the upper left.
    void processRectZoom(QRect, QMouseEvent* event) override
    {
        const QPoint a = mMousePressPos, b = event->pos();
        if (b.x() < a.x() && b.y() < a.y()) {
            undo();
        } else if (axisRectAt(a)) {
            Ranges to = ranges();
            const QCPRange x(std::min(xAxis->pixelToCoord(a.x()), xAxis->pixelToCoord(b.x())),
                             std::max(xAxis->pixelToCoord(a.x()), xAxis->pixelToCoord(b.x())));
            const QCPRange y(std::min(yAxis->pixelToCoord(a.y()), yAxis->pixelToCoord(b.y())),
                             std::max(yAxis->pixelToCoord(a.y()), yAxis->pixelToCoord(b.y())));
            // A rectangle without width (or height) keeps that axis as it is.
            if (QCPRange::validRange(x))
                to.x = x;
            if (QCPRange::validRange(y))
                to.y = y;
            animate_to(to);
        }
        replot(rpQueuedReplot); // the rectangle goes
    }

private:
    void step()
    {
        ++done_;
        if (done_ >= steps) {
            timer_.stop();
            set_ranges(to_);
        } else {
            const double f = static_cast<double>(done_) / steps;
            auto between = [f](const QCPRange& p, const QCPRange& q) {
                return QCPRange(p.lower + (q.lower - p.lower) * f, p.upper + (q.upper - p.upper) * f);
            };
            set_ranges({between(from_.x, to_.x), between(from_.y, to_.y)});
        }
        replot(rpQueuedReplot);
    }

    // The point under the press stays under the pointer.
    void scroll_to(QPoint at)
    {
        const QRect r = axisRect()->rect();
        if (r.width() <= 0 || r.height() <= 0)
            return;
        const QPoint d = at - scroll_from_;
        const double dx = -d.x() * scroll_start_.x.size() / r.width();
        const double dy = d.y() * scroll_start_.y.size() / r.height();
        set_ranges({scroll_start_.x + dx, scroll_start_.y + dy});
        replot(rpQueuedReplot);
    }

    QTimer timer_;
    Ranges from_, to_;
    int done_ = 0;
    bool scrolling_ = false;
    bool scroll_held_ = false; // the middle button of a drag whose scroll has ended is still down
    QPoint scroll_from_;
    Ranges scroll_start_;
};

QCPScatterStyle::ScatterShape shape_of(PointStyle s)
{
    switch (s) {
    case PointStyle::None:
        return QCPScatterStyle::ssNone;
    case PointStyle::Cross:
        return QCPScatterStyle::ssCross;
    case PointStyle::Plus:
        return QCPScatterStyle::ssPlus;
    case PointStyle::Circle:
        return QCPScatterStyle::ssCircle;
    case PointStyle::Square:
        return QCPScatterStyle::ssSquare;
    case PointStyle::Diamond:
        return QCPScatterStyle::ssDiamond;
    }
    return QCPScatterStyle::ssCross;
}

// The points in the framework's container, in key order as the container sorts them. The
// container writes through a null block when its allocation fails, so the memory is asked for
// first: without it the hand-over throws std::bad_alloc and the chart keeps what it showed.
template <class Data>
QVector<Data> sorted_data(const std::vector<double>& xs, const std::vector<double>& ys)
{
    const std::size_t n = std::min(xs.size(), ys.size());
    require_memory(n * sizeof(Data));
    QVector<Data> data(static_cast<qsizetype>(n));
    Data* out = data.data();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = Data(xs[i], ys[i]);
    if (!std::is_sorted(xs.begin(), xs.begin() + static_cast<std::ptrdiff_t>(n)))
        std::sort(data.begin(), data.end(), qcpLessThanSortKey<Data>);
    return data;
}

// Saves the image as a BMP file, written whole (a failed save leaves no cut file).
WriteResult save_whole(const QImage& img, const std::string& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "BMP"))
        return {WriteOutcome::cannot_write, ENOMEM};
    return write_whole_file(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

} // namespace

// ---------------------------------------------------------------- ChartAxis

std::string ChartAxis::title() const { return axis_->label().toStdString(); }

void ChartAxis::set_title(const std::string& text)
{
    axis_->setLabel(qs(text));
    chart_.mark_dirty();
}

bool ChartAxis::grid() const { return axis_->grid()->visible(); }

void ChartAxis::set_grid(bool on)
{
    axis_->grid()->setVisible(on);
    chart_.mark_dirty();
}

// ---------------------------------------------------------------- Chart

struct Chart::Impl {
    QCustomPlot* plot = nullptr;
    QPointer<ChartPlot> mouse; // the same widget
    QCPTextElement* title = nullptr;
    QFont title_font;
    QColor title_color = Qt::black;
    std::vector<Series*> series;
    bool dirty = false;
    bool posted = false;
    QCPRange blank_x, blank_y; // the ranges of the chart before it had a point
};

Chart::Chart(Control& parent, int left, int top, int width, int height)
    : Control(&parent, new ChartPlot(parent.container())), impl_(std::make_unique<Impl>())
{
    impl_->mouse = static_cast<ChartPlot*>(widget());
    impl_->plot = impl_->mouse;
    impl_->mouse->fitted = [this]() -> std::optional<Ranges> {
        // Data that changed since the last drawing: the ranges follow it at once.
        if (impl_->dirty) {
            guarded_deferred([this] { refresh(); });
            return std::nullopt;
        }
        QCustomPlot* p = impl_->plot;
        const QSignalBlocker bx(p->xAxis), by(p->yAxis);
        const Ranges now = impl_->mouse->ranges();
        fit_ranges();
        const Ranges fit = impl_->mouse->ranges();
        impl_->mouse->set_ranges(now);
        return fit;
    };
    QCustomPlot* p = impl_->plot;
    p->legend->setVisible(false);
    p->setNoAntialiasingOnDrag(true);
    impl_->title_font = p->font();
    impl_->title_font.setPixelSize(16);
    left_.reset(new ChartAxis(p->yAxis, *this));
    bottom_.reset(new ChartAxis(p->xAxis, *this));
    background_ = window_color();
    p->setBackground(QBrush(qc(background_)));
    impl_->blank_x = p->xAxis->range();
    impl_->blank_y = p->yAxis->range();
    place(left, top, width, height);
}

Chart::~Chart()
{
    for (Series* s : impl_->series)
        s->active_ = false;
    if (impl_->mouse) {
        impl_->mouse->stop();
        impl_->mouse->fitted = nullptr;
    }
}

QCustomPlot* Chart::plot() const { return impl_->plot; }

std::string Chart::title() const { return impl_->title ? impl_->title->text().toStdString() : std::string(); }

void Chart::set_title(const std::string& text)
{
    QCustomPlot* p = impl_->plot;
    if (text.empty()) {
        if (impl_->title) {
            p->plotLayout()->remove(impl_->title);
            p->plotLayout()->simplify();
            impl_->title = nullptr;
        }
    } else if (!impl_->title) {
        p->plotLayout()->insertRow(0);
        impl_->title = new QCPTextElement(p, qs(text), impl_->title_font);
        impl_->title->setTextColor(impl_->title_color);
        p->plotLayout()->addElement(0, 0, impl_->title);
    } else {
        impl_->title->setText(qs(text));
    }
    mark_dirty();
}

void Chart::set_title_font(int pixel_height, Color color)
{
    impl_->title_font.setPixelSize(pixel_height);
    impl_->title_color = qc(color);
    if (impl_->title) {
        impl_->title->setFont(impl_->title_font);
        impl_->title->setTextColor(impl_->title_color);
    }
    mark_dirty();
}

void Chart::set_background(Color c)
{
    background_ = c;
    impl_->plot->setBackground(QBrush(qc(c)));
    mark_dirty();
}

void Chart::set_legend(bool on)
{
    impl_->plot->legend->setVisible(on);
    mark_dirty();
}

void Chart::set_zoom_enabled(bool on)
{
    QCustomPlot* p = impl_->plot;
    p->setSelectionRectMode(on ? QCP::srmZoom : QCP::srmNone);
    p->setInteraction(QCP::iRangeZoom, on);
}

void Chart::set_zoom_steps(int steps) { impl_->mouse->steps = std::max(steps, 1); }

bool Chart::animating() const { return impl_->mouse->animating(); }

void Chart::set_pan_enabled(bool on) { impl_->mouse->scroll = on; }

void Chart::clear_all()
{
    for (Series* s : impl_->series)
        s->clear();
}

void Chart::add_series(Series* s) { impl_->series.push_back(s); }

void Chart::remove_series(Series* s)
{
    auto& v = impl_->series;
    v.erase(std::remove(v.begin(), v.end(), s), v.end());
}

void Chart::mark_dirty()
{
    impl_->dirty = true;
    if (impl_->posted)
        return;
    impl_->posted = true;
    QTimer::singleShot(0, context(), [this] {
        impl_->posted = false;
        if (impl_->dirty)
            guarded_deferred([this] { refresh(); });
    });
}

void Chart::sync() const
{
    for (Series* s : impl_->series) {
        if (s->dirty_) {
            s->sync();
            s->dirty_ = false;
        }
    }
    // A zoom or scroll of the user's holds until something changes. A zoom under way ends first,
    // so the result is the same as for one done at once; a scroll under way ends with it.
    if (impl_->dirty) {
        impl_->mouse->finish();
        impl_->mouse->end_scroll();
        fit_ranges();
    }
    fit_title();
    impl_->dirty = false;
}

void Chart::fit_ranges() const
{
    QCustomPlot* p = impl_->plot;
    const bool any = std::any_of(impl_->series.begin(), impl_->series.end(),
                                 [](const Series* s) { return s->active() && s->count() > 0; });
    if (!any) {
        // Nothing to show: the ranges of a new chart, not those of points it no longer holds.
        p->xAxis->setRange(impl_->blank_x);
        p->yAxis->setRange(impl_->blank_y);
    } else {
        p->rescaleAxes(true);
        // markers at the very edge would be cut in half: points-only series get a margin
        bool markers_only = false;
        for (Series* s : impl_->series)
            if (auto* l = dynamic_cast<LineSeries*>(s))
                markers_only = markers_only || (l->active() && l->count() > 0 && !l->line_visible());
        for (QCPAxis* a : {p->xAxis, p->yAxis}) {
            QCPRange r = a->range();
            if (r.size() <= 0 || !std::isfinite(r.size())) {
                double c = r.center();
                double d = c == 0 ? 1 : std::abs(c) * 0.1;
                a->setRange(c - d, c + d);
            } else if (markers_only) {
                a->setRange(r.lower - r.size() * 0.05, r.upper + r.size() * 0.05);
            }
        }
    }
}

void Chart::fit_title() const
{
    QCPTextElement* title = impl_->title;
    if (!title)
        return;
    // The title is centred; a control placed on the chart beside it (a button in its row)
    // leaves it the room between the centre and that control on both sides.
    QCustomPlot* p = impl_->plot;
    QFont f = impl_->title_font;
    f.setStretch(QFont::Unstretched);
    const QString text = title->text();
    const int row_bottom = QFontMetrics(f).height() + 6;
    const double centre = p->width() / 2.0;
    double half = centre;
    constexpr double gap = 4;
    for (QWidget* child : p->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        const QRect g = child->geometry();
        if (child->isHidden() || g.top() >= row_bottom || g.bottom() < 0)
            continue;
        if (g.left() >= centre)
            half = std::min(half, g.left() - centre - gap);
        else if (g.right() + 1 <= centre)
            half = std::min(half, centre - (g.right() + 1) - gap);
    }
    const int room = static_cast<int>(2 * std::max(half, 0.0));
    if (room > 0)
        f = condensed_to(f, text, room);
    if (title->font() != f)
        title->setFont(f);
}

void Chart::refresh() const
{
    sync();
    impl_->plot->replot(QCustomPlot::rpQueuedReplot);
}

void Chart::save_bmp(const std::string& path, int width, int height, Color background) const
{
    impl_->mouse->finish();
    sync();
    QCustomPlot* p = impl_->plot;
    p->setBackground(QBrush(qc(background)));
    // The image holds no control beside the title: the title keeps its full width there.
    if (impl_->title)
        impl_->title->setFont(impl_->title_font);
    QPixmap pm = p->toPixmap(width, height, 1.0);
    fit_title();
    p->setBackground(QBrush(qc(background_)));
    p->replot(QCustomPlot::rpQueuedReplot);
    QImage img = pm.toImage().convertToFormat(QImage::Format_RGB32);
    if (img.width() != width || img.height() != height)
        img = img.copy(0, 0, width, height);
    const WriteResult saved = save_whole(img, path);
    if (saved.outcome == WriteOutcome::special)
        throw std::runtime_error(special_output_message(path));
    if (!saved)
        throw std::runtime_error("Cannot write file \"" + path + "\".");
}

// ---------------------------------------------------------------- Series

Series::Series(Chart& chart, Color color) : chart_(chart), color_(color) { chart_.add_series(this); }

Series::~Series() { chart_.remove_series(this); }

void Series::set_color(Color c)
{
    color_ = c;
    dirty_ = true;
    chart_.mark_dirty();
}

void Series::set_active(bool on)
{
    active_ = on;
    set_plot_visible(on);
    chart_.mark_dirty();
}

// ---------------------------------------------------------------- LineSeries

struct LineSeries::Impl {
    QPointer<QCPGraph> graph;
};

LineSeries::LineSeries(Chart& chart, Color color) : Series(chart, color), impl_(std::make_unique<Impl>())
{
    QCustomPlot* p = chart.plot();
    impl_->graph = p->addGraph(p->xAxis, p->yAxis);
    chart_.mark_dirty();
}

LineSeries::~LineSeries()
{
    if (impl_->graph)
        chart_.plot()->removeGraph(impl_->graph);
}

void LineSeries::add(double y)
{
    xs_.push_back(static_cast<double>(xs_.size()));
    ys_.push_back(y);
    dirty_ = true;
    chart_.mark_dirty();
}

void LineSeries::add_xy(double x, double y)
{
    xs_.push_back(x);
    ys_.push_back(y);
    dirty_ = true;
    chart_.mark_dirty();
}

void LineSeries::clear()
{
    xs_.clear();
    ys_.clear();
    dirty_ = true;
    chart_.mark_dirty();
}

void LineSeries::set_line_visible(bool on)
{
    line_visible_ = on;
    dirty_ = true;
    chart_.mark_dirty();
}

void LineSeries::set_points_visible(bool on)
{
    points_visible_ = on;
    dirty_ = true;
    chart_.mark_dirty();
}

void LineSeries::set_point_style(PointStyle style, int size)
{
    style_ = style;
    point_size_ = size;
    dirty_ = true;
    chart_.mark_dirty();
}

void LineSeries::set_pen_width(int width)
{
    pen_width_ = std::max(width, 1);
    dirty_ = true;
    chart_.mark_dirty();
}

void LineSeries::set_color(Color c) { Series::set_color(c); }

void LineSeries::sync()
{
    QCPGraph* g = impl_->graph;
    if (!g)
        return;
    g->data()->set(sorted_data<QCPGraphData>(xs_, ys_), true);
    QPen pen(qc(color_));
    pen.setWidth(line_visible_ ? 1 : pen_width_);
    g->setPen(pen);
    g->setLineStyle(line_visible_ ? QCPGraph::lsLine : QCPGraph::lsNone);
    if (points_visible_) {
        QPen spen(qc(color_));
        spen.setWidth(pen_width_);
        g->setScatterStyle(QCPScatterStyle(shape_of(style_), spen, QBrush(Qt::NoBrush), point_size_));
    } else {
        g->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    }
    g->setVisible(active_);
}

void LineSeries::set_plot_visible(bool on)
{
    if (impl_->graph)
        impl_->graph->setVisible(on);
}

PointSeries::PointSeries(Chart& chart, Color color) : LineSeries(chart, color)
{
    line_visible_ = false;
    points_visible_ = true;
}

// ---------------------------------------------------------------- BarSeries

struct BarSeries::Impl {
    QPointer<QCPBars> bars;
};

BarSeries::BarSeries(Chart& chart, Color color) : Series(chart, color), impl_(std::make_unique<Impl>())
{
    QCustomPlot* p = chart.plot();
    impl_->bars = new QCPBars(p->xAxis, p->yAxis);
    impl_->bars->setWidthType(QCPBars::wtPlotCoords);
    chart_.mark_dirty();
}

BarSeries::~BarSeries()
{
    if (impl_->bars)
        chart_.plot()->removePlottable(impl_->bars);
}

void BarSeries::add(double x, double height)
{
    xs_.push_back(x);
    ys_.push_back(height);
    dirty_ = true;
    chart_.mark_dirty();
}

void BarSeries::clear()
{
    xs_.clear();
    ys_.clear();
    dirty_ = true;
    chart_.mark_dirty();
}

void BarSeries::set_bar_width_percent(int percent)
{
    width_percent_ = std::clamp(percent, 1, 100);
    dirty_ = true;
    chart_.mark_dirty();
}

void BarSeries::set_fill_color(Color c)
{
    has_fill_ = true;
    fill_ = c;
    dirty_ = true;
    chart_.mark_dirty();
}

void BarSeries::set_color(Color c) { Series::set_color(c); }

void BarSeries::sync()
{
    QCPBars* b = impl_->bars;
    if (!b)
        return;
    std::vector<double> sorted = xs_;
    std::sort(sorted.begin(), sorted.end());
    double step = 0;
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        double d = sorted[i] - sorted[i - 1];
        if (d > 0 && (step == 0 || d < step))
            step = d;
    }
    if (step == 0)
        step = 1;
    b->setWidth(step * width_percent_ / 100.0);
    b->data()->set(sorted_data<QCPBarsData>(xs_, ys_), true);
    b->setPen(QPen(qc(color_)));
    b->setBrush(QBrush(qc(has_fill_ ? fill_ : color_)));
    b->setVisible(active_);
}

void BarSeries::set_plot_visible(bool on)
{
    if (impl_->bars)
        impl_->bars->setVisible(on);
}

// ---------------------------------------------------------------- IntervalSeries

struct IntervalSeries::Impl {
    QPointer<IntervalPlottable> plottable;
};

IntervalSeries::IntervalSeries(Chart& chart) : Series(chart, colors::red), impl_(std::make_unique<Impl>())
{
    QCustomPlot* p = chart.plot();
    impl_->plottable = new IntervalPlottable(p->xAxis, p->yAxis);
    chart_.mark_dirty();
}

IntervalSeries::~IntervalSeries()
{
    if (impl_->plottable)
        chart_.plot()->removePlottable(impl_->plottable);
}

void IntervalSeries::add(double start, double end, double y, const std::string& label, Color color)
{
    items_.push_back(Interval{start, end, y, label, color});
    dirty_ = true;
    chart_.mark_dirty();
}

void IntervalSeries::clear()
{
    items_.clear();
    dirty_ = true;
    chart_.mark_dirty();
}

void IntervalSeries::set_bar_height(int pixels)
{
    bar_height_ = std::max(pixels, 1);
    dirty_ = true;
    chart_.mark_dirty();
}

void IntervalSeries::set_marks_visible(bool on)
{
    marks_ = on;
    dirty_ = true;
    chart_.mark_dirty();
}

void IntervalSeries::sync()
{
    IntervalPlottable* p = impl_->plottable;
    if (!p)
        return;
    p->items = items_;
    p->bar_height = bar_height_;
    p->marks = marks_;
    p->setVisible(active_);
}

void IntervalSeries::set_plot_visible(bool on)
{
    if (impl_->plottable)
        impl_->plottable->setVisible(on);
}

} // namespace platform
