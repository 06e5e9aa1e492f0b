#pragma once
// The picture of the final scores: a bar a person, in the order shown, while the persons are few
// enough for their names to be read; beyond that the distribution of the scores, with the highest
// and the lowest persons named.
#include <QChartView>
#include <QString>
#include <vector>

struct ChartEntry {
    QString name;
    double score;
};

class ScoreChart : public QChartView {
public:
    // Above this many persons the chart shows the distribution.
    static constexpr int kMostBars = 60;
    // The bins of the distribution.
    static constexpr int kBins = 20;
    // How many of the highest and of the lowest persons the distribution names.
    static constexpr int kNamed = 3;

    explicit ScoreChart(QWidget* parent = nullptr);
    // Shows `shown` (the persons with a score, in the order the table shows them); `withoutScore`
    // persons are shown in the table without one.
    void showScores(const std::vector<ChartEntry>& shown, int withoutScore);
    // What the chart says in words, for a screen reader and the printed page.
    const QString& summary() const { return m_summary; }
    bool isDistribution() const { return m_distribution; }

private:
    void showBars(const std::vector<ChartEntry>& shown);
    void showDistribution(const std::vector<ChartEntry>& shown);

    QString m_summary;
    bool m_distribution = false;
};
