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

    void fetchListing(const QString& url);
    void parseListingPage(const QString& text);
    void walkListing(const QDomElement& element);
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
    QString rootUrl_;
    // Every listing fetched in this crawl: a listing that names itself again (or a loop of them)
    // would otherwise be fetched without end.
    QSet<QString> fetched_;
    ColorButton* exitButton_ = nullptr;
    QButtonGroup* lastPage_ = nullptr;
    QButtonGroup* nextPage_ = nullptr;
    QPixmap background_;
    QPixmap title_;
    QPixmap line_;
};
