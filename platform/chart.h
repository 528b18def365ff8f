// Charts over QCustomPlot: a chart control with a title, two axes (titles, grids), a background
// colour and series: line, bar, point and interval ("Gantt") series. Axis ranges follow the data
// until the user zooms or scrolls; any later change of a series or style makes them follow it
// again. Adding points is cheap (the plot is redrawn once, later, on the event loop).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/color.h"
#include "platform/controls.h"

class QCustomPlot;
class QCPAxis;

namespace platform {

class Chart;

class ChartAxis {
public:
    std::string title() const;
    void set_title(const std::string& text);
    bool grid() const;
    void set_grid(bool on);

private:
    friend class Chart;
    explicit ChartAxis(QCPAxis* axis, Chart& chart) : axis_(axis), chart_(chart) {}
    QCPAxis* axis_;
    Chart& chart_;
};

class Series;

class Chart : public Control {
public:
    Chart(Control& parent, int left, int top, int width, int height);
    ~Chart() override;

    QCustomPlot* plot() const;

    // Empty: no title line.
    std::string title() const;
    void set_title(const std::string& text);
    void set_title_font(int pixel_height, Color color = colors::black);

    ChartAxis& left_axis() { return *left_; }
    ChartAxis& bottom_axis() { return *bottom_; }

    Color background() const { return background_; }
    void set_background(Color c);
    void set_legend(bool on);
    // Zoom with the mouse, off by default: a left drag zooms to its rectangle, but one towards
    // the upper left undoes the zoom, as a double click does: the ranges follow the data again.
    // The wheel zooms about the pointer.
    void set_zoom_enabled(bool on);
    // A zoom rectangle and its undo move the ranges in this many steps on a timer, 10 ms apart
    // (1, the default: at once). The event loop runs between the steps.
    void set_zoom_steps(int steps);
    // True while such a move has steps left.
    bool animating() const;
    // Scrolling, off by default: a middle drag moves the ranges with the pointer. New data (any
    // change that fits the ranges again) end the scroll; the drag scrolls again from its next press.
    void set_pan_enabled(bool on);

    // Removes the points of every series.
    void clear_all();

    // Draws the chart at exactly width x height pixels on the given background and saves it as
    // a BMP file; a zoom under way is first brought to its end, so the image shows the ranges
    // it goes to. Raises std::runtime_error ("Cannot write file \"...\".") when it cannot save.
    // The image goes to a temporary file beside the target, which takes its place only once it
    // is whole: a failed save leaves no file, or the earlier one as it was. A target that exists
    // and is not a regular file (a device) is written directly.
    void save_bmp(const std::string& path, int width, int height, Color background = colors::white) const;

    // Used by the series: the data changed, redraw later.
    void mark_dirty();
    // Brings the plot up to date now (series data, and the axis ranges after a change) and redraws.
    void refresh() const;

private:
    friend class Series;
    void add_series(Series* s);
    void remove_series(Series* s);
    void sync() const;
    void fit_ranges() const;
    void fit_title() const;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::unique_ptr<ChartAxis> left_, bottom_;
    Color background_;
};

enum class PointStyle { None, Cross, Plus, Circle, Square, Diamond };

// Base of the series: colour, active (visible), clear, the point count.
class Series {
public:
    virtual ~Series();
    Series(const Series&) = delete;
    Series& operator=(const Series&) = delete;

    Chart& chart() const { return chart_; }
    Color color() const { return color_; }
    virtual void set_color(Color c);
    bool active() const { return active_; }
    void set_active(bool on);
    virtual void clear() = 0;
    virtual int count() const = 0;

protected:
    explicit Series(Chart& chart, Color color);
    // Pushes the series' data and style into the plot (called before drawing).
    virtual void sync() = 0;
    virtual void set_plot_visible(bool on) = 0;
    Chart& chart_;
    Color color_;
    bool active_ = true;
    bool dirty_ = true;
    friend class Chart;
};

// Points joined by a line; the points' markers and the line can each be shown or hidden.
class LineSeries : public Series {
public:
    explicit LineSeries(Chart& chart, Color color = colors::red);
    ~LineSeries() override;
    // The next point: x is the point's index (0, 1, 2, ...).
    void add(double y);
    void add_xy(double x, double y);
    void clear() override;
    int count() const override { return static_cast<int>(xs_.size()); }
    double x(int i) const { return xs_.at(i); }
    double y(int i) const { return ys_.at(i); }
    const std::vector<double>& xs() const { return xs_; }
    const std::vector<double>& ys() const { return ys_; }

    void set_line_visible(bool on);
    bool line_visible() const { return line_visible_; }
    void set_points_visible(bool on);
    bool points_visible() const { return points_visible_; }
    void set_point_style(PointStyle style, int size = 6);
    void set_pen_width(int width);
    void set_color(Color c) override;

protected:
    void sync() override;
    void set_plot_visible(bool on) override;

    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<double> xs_, ys_;
    bool line_visible_ = true;
    bool points_visible_ = false;
    PointStyle style_ = PointStyle::Cross;
    int point_size_ = 6;
    int pen_width_ = 1;
};

// Markers only (a line series with the line hidden and the points shown).
class PointSeries : public LineSeries {
public:
    explicit PointSeries(Chart& chart, Color color = colors::red);
};

// Vertical bars at x positions.
class BarSeries : public Series {
public:
    explicit BarSeries(Chart& chart, Color color = colors::red);
    ~BarSeries() override;
    void add(double x, double height);
    void clear() override;
    int count() const override { return static_cast<int>(xs_.size()); }
    double x(int i) const { return xs_.at(i); }
    double y(int i) const { return ys_.at(i); }
    // Width in percent of the smallest distance between neighbouring bars (100: bars touch).
    void set_bar_width_percent(int percent);
    // Inside colour of the bars; by default the series colour.
    void set_fill_color(Color c);
    void set_color(Color c) override;

protected:
    void sync() override;
    void set_plot_visible(bool on) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<double> xs_, ys_;
    int width_percent_ = 70;
    bool has_fill_ = false;
    Color fill_;
};

// Horizontal bars from a start to an end at a height (y), each with a label and a colour.
class IntervalSeries : public Series {
public:
    struct Interval {
        double start = 0, end = 0, y = 0;
        std::string label;
        Color color;
    };
    explicit IntervalSeries(Chart& chart);
    ~IntervalSeries() override;
    void add(double start, double end, double y, const std::string& label, Color color);
    void clear() override;
    int count() const override { return static_cast<int>(items_.size()); }
    const std::vector<Interval>& items() const { return items_; }
    // Bars are this many pixels high.
    void set_bar_height(int pixels);
    // Labels ("marks") drawn beside the bars.
    void set_marks_visible(bool on);

protected:
    void sync() override;
    void set_plot_visible(bool on) override;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::vector<Interval> items_;
    int bar_height_ = 10;
    bool marks_ = true;
};

} // namespace platform
