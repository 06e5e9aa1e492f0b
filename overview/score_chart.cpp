#include "overview/score_chart.h"
#include "evaluation/formula_value.h"
#include <QAreaSeries>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QLineSeries>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace {
QString named(const ChartEntry& e) {
    return e.name + QStringLiteral("（") + ScoreText(e.score) + QStringLiteral("）");
}
} // namespace

ScoreChart::ScoreChart(QWidget* parent) : QChartView(parent) {
    setRenderHint(QPainter::Antialiasing);
    chart()->legend()->hide();
    // Narrow margins: the room goes to the plot and its labels, which the chart cuts short
    // ("-29...") where the axis has too little height for them.
    chart()->setMargins(QMargins(6, 6, 6, 6));
    setMinimumHeight(220);
}

void ScoreChart::showScores(const std::vector<ChartEntry>& shown, int withoutScore) {
    QChart* c = chart();
    c->removeAllSeries();
    // The chart lets go of an axis it removes: deleted here, once its series are gone.
    for (QAbstractAxis* axis : c->axes()) {
        c->removeAxis(axis);
        delete axis;
    }
    m_distribution = static_cast<int>(shown.size()) > kMostBars;
    if (m_distribution)
        showDistribution(shown);
    else
        showBars(shown);
    if (shown.empty())
        m_summary = QStringLiteral("没有可显示的最终得分");
    if (withoutScore > 0)
        m_summary += QStringLiteral("；%1 人无得分").arg(withoutScore);
    c->setTitle(m_summary);
    setAccessibleDescription(m_summary);
}

void ScoreChart::showBars(const std::vector<ChartEntry>& shown) {
    auto* set = new QBarSet(QStringLiteral("最终得分"));
    QStringList names;
    double low = 0.0, high = 0.0;
    for (const ChartEntry& e : shown) {
        *set << e.score;
        names << e.name;
        low = std::min(low, e.score);
        high = std::max(high, e.score);
    }
    auto* series = new QBarSeries;
    series->append(set);
    chart()->addSeries(series);
    auto* x = new QBarCategoryAxis;
    x->append(names);
    if (names.size() > 12)
        x->setLabelsAngle(-90);
    chart()->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setRange(low, high > low ? high : low + 1);
    y->applyNiceNumbers();
    chart()->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);
    m_summary = QStringLiteral("最终得分：%1 人").arg(shown.size());
}

void ScoreChart::showDistribution(const std::vector<ChartEntry>& shown) {
    double low = shown.front().score, high = low;
    for (const ChartEntry& e : shown) {
        low = std::min(low, e.score);
        high = std::max(high, e.score);
    }
    const double width = high > low ? (high - low) / kBins : 1.0;
    std::vector<int> counts(kBins, 0);
    for (const ChartEntry& e : shown) {
        const int bin = std::clamp(static_cast<int>((e.score - low) / width), 0, kBins - 1);
        ++counts[static_cast<size_t>(bin)];
    }
    // The bins as one outline of steps over a value axis of the scores: a few labels at round
    // values read better than a label for each bin, and cost less to lay out and draw.
    auto* steps = new QLineSeries;
    int most = 0;
    for (int i = 0; i < kBins; ++i) {
        const int count = counts[static_cast<size_t>(i)];
        steps->append(low + i * width, count);
        steps->append(low + (i + 1) * width, count);
        most = std::max(most, count);
    }
    auto* series = new QAreaSeries(steps);
    steps->setParent(series); // the area does not own its line
    series->setName(QStringLiteral("人数"));
    chart()->addSeries(series);
    auto* x = new QValueAxis;
    x->setRange(low, low + kBins * width);
    // Labels at round scores (a step of 1, 2 or 5 times a power of ten, five or so across), on
    // the bins' own range.
    const double span = kBins * width;
    double step = std::pow(10.0, std::floor(std::log10(span / 5)));
    for (const double times : {1.0, 2.0, 5.0, 10.0}) {
        if (span / (times * step) <= 6) {
            step *= times;
            break;
        }
    }
    if (std::isfinite(step) && step > 0) {
        x->setTickType(QValueAxis::TicksDynamic);
        x->setTickAnchor(0);
        x->setTickInterval(step);
    }
    x->setTitleText(QStringLiteral("最终得分"));
    chart()->addAxis(x, Qt::AlignBottom);
    series->attachAxis(x);
    auto* y = new QValueAxis;
    y->setRange(0, std::max(most, 1));
    y->setLabelFormat(QStringLiteral("%d"));
    y->setTitleText(QStringLiteral("人数"));
    chart()->addAxis(y, Qt::AlignLeft);
    series->attachAxis(y);

    // The highest and the lowest persons by name; equal scores in the order shown.
    std::vector<const ChartEntry*> order;
    order.reserve(shown.size());
    for (const ChartEntry& e : shown)
        order.push_back(&e);
    std::stable_sort(order.begin(), order.end(),
                     [](const ChartEntry* a, const ChartEntry* b) { return a->score > b->score; });
    const size_t n = std::min<size_t>(kNamed, order.size());
    QStringList top, bottom;
    for (size_t i = 0; i < n; ++i) {
        top << named(*order[i]);
        bottom << named(*order[order.size() - 1 - i]);
    }
    m_summary = QStringLiteral("最终得分分布：%1 人\n最高：%2\n最低：%3")
                    .arg(shown.size())
                    .arg(top.join(QStringLiteral("、")), bottom.join(QStringLiteral("、")));
}
