// The widget of an image control that shows a page image: the page as large as the control
// allows with its proportions kept, centred. It reads its file only when the name changes.
#pragma once

#include <QPicture>
#include <QWidget>

namespace rt {

class PageView : public QWidget {
    Q_OBJECT

  public:
    explicit PageView(QWidget* parent);
    void show_file(const QString& file);  // an empty name shows nothing
    const QString& file() const { return file_; }
    bool shows_page() const { return !picture_.isNull(); }  // the file was read

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    QString file_;
    QPicture picture_;
};

}  // namespace rt
