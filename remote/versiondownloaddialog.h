#pragma once
// The version library: the update server's directory listings crawled into columns of version
// buttons, seven to a page; pressing one downloads that archive as the package the station takes
// up at its next start, after a backup of the installation.
#include <QDialog>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QStringList>

#include <functional>

class ColorButton;
class QAbstractButton;
class QButtonGroup;
class QDomElement;
class v_SelectBox;

class VersionDownloadDialog : public QDialog {
    Q_OBJECT
public:
    explicit VersionDownloadDialog(QWidget* parent);

    // Test seam: answers the modal message boxes (1 confirmed) instead of the operator. Unset on
    // the station, where the boxes run their own event loop.
    using BoxAnswer = std::function<int(v_SelectBox& box)>;
    static void setBoxAnswer(BoxAnswer answer);

    bool reachable = true;
    QString baseUrl;
    QList<QButtonGroup*> groups;
    QStringList groupTitles;
    QList<int> currentPage;
    QList<int> pageCount;
    QStringList directoryNames;
    QList<QPair<QStringList, QStringList>> versionGroups; // (names, urls) per listing page

    // Crawls the listings from `url` (the whole crawl: every directory found is followed, in the
    // order the pages name them, one page at a time in one local event loop, within the bounds
    // below); returns when the crawl is over.
    void fetchListing(const QString& url);
    // One listing page's text: version archives become a group, directories are queued for the
    // crawl (fetched after this page, before the pages queued earlier).
    void parseListingPage(const QString& text);
    void walkListing(const QDomElement& element);

    // An update server's tree is three listings deep and a few dozen wide. A server that lists
    // without end (every page a new directory, a page without end, thousands of versions) is
    // followed this far and no further.
    static constexpr int kMaxDepth = 8;         // directories below the root
    static constexpr int kMaxListings = 64;     // listing pages fetched in one crawl
    static constexpr int kCrawlMs = 20000;      // the whole crawl
    static constexpr int kMaxListingBytes = 1 << 20;
    static constexpr int kMaxVersions = 700;    // version buttons in all
    // What the last crawl did: pages fetched, the deepest level reached, and whether a bound ended it.
    struct CrawlStats {
        int listings = 0;
        int deepest = 0;
        bool bounded = false;
    };
    const CrawlStats& crawlStats() const { return stats_; }
    void showGroupPage(int group);
    void hideGroupPage(int group);
    void setVersionButtonsEnabled(bool enabled);
    // Version buttons on one page of a column: 7, or as many rows as the dialog's height holds.
    int perPage() const;
    void startDownload(QAbstractButton* button);
    bool downloadVersion(const QString& name);

    ColorButton* exitButton() const { return exitButton_; }
    QButtonGroup* lastPageButtons() const { return lastPage_; }
    QButtonGroup* nextPageButtons() const { return nextPage_; }

public slots:
    void slotToLastPage(int column);
    void slotToNextPage(int column);
    virtual void acceptDialog();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int runBox(v_SelectBox& box);
    QString refusal_;  // why the last download was refused, for the operator (empty: no reason to give)
    // A listing the crawl is still to fetch: a directory below the root, or "V17" below the page
    // fetched last before it (its address is taken when its turn comes, as the crawl goes).
    struct Pending {
        QString directory;
        bool belowLastPage;
        int depth;
    };
    void noteBound(const char* which);
    QString rootUrl_;
    // Every listing fetched in this crawl: a listing that names itself again (or a loop of them)
    // would otherwise be fetched without end.
    QSet<QString> fetched_;
    QList<Pending> found_;  // directories named by the page being walked
    QSet<QString> boundsMet_;
    int depth_ = 0;         // level of the page being walked
    int versionCount_ = 0;
    CrawlStats stats_;
    ColorButton* exitButton_ = nullptr;
    QButtonGroup* lastPage_ = nullptr;
    QButtonGroup* nextPage_ = nullptr;
    QPixmap background_;
    QPixmap title_;
    QPixmap line_;
};
