// Files dropped on a form from the desktop reach its OnDropFiles as local paths.
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Vcl.h"

namespace {

// A drop of these URLs over `target`, as the desktop delivers it: enter, then drop.
// Returns whether the enter was accepted.
bool Drop(QWidget* target, const QList<QUrl>& urls) {
  // Both events keep only a pointer to this object, so it has to outlive the two sendEvent calls,
  // which deliver synchronously.
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  // The drop has been sent even if the enter was refused, so a refusal must hold for the drop
  // event by itself.
  return enter.isAccepted();
}

class DropFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm>(nullptr);
    form->SetClientWidth(300);
    form->SetClientHeight(200);
    label = new TLabel(form.get(), form.get());
    label->SetCaption("target");
    // Each call appends one whole list, so dropped.size() counts the calls and dropped[0] holds
    // the paths of the first drop.
    form->OnDropFiles = [this](TObject* sender, const std::vector<std::string>& paths) {
      EXPECT_EQ(sender, form.get());
      dropped.push_back(paths);
    };
  }
  std::unique_ptr<TForm> form;
  TLabel* label = nullptr;
  std::vector<std::vector<std::string>> dropped;
};

TEST_F(DropFiles, LocalFilesArriveInTheirOrderAndOtherLinksAreLeftOut) {
  form->SetAcceptFiles(true);
  EXPECT_TRUE(form->AcceptFiles());
  // Three URLs give two paths: the web link leaves no gap between its neighbours, and the blank in
  // the last name arrives as a blank, not as %20.
  EXPECT_TRUE(Drop(form->Handle(), {QUrl::fromLocalFile("/tmp/b.csv"), QUrl("https://example.invalid/x.csv"),
                                    QUrl::fromLocalFile("/tmp/a b.bin")}));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], (std::vector<std::string>{"/tmp/b.csv", "/tmp/a b.bin"}));
}

TEST_F(DropFiles, ADropOnAControlReachesItsForm) {
  form->SetAcceptFiles(true);
  Drop(label->Handle(), {QUrl::fromLocalFile("/tmp/c.csv")});
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], std::vector<std::string>{"/tmp/c.csv"});
}

TEST_F(DropFiles, NothingArrivesWithoutLocalFilesOrWhenTheFormTakesNone) {
  form->SetAcceptFiles(true);
  // The form takes files here, yet the enter is refused because the list holds no local file.
  EXPECT_FALSE(Drop(form->Handle(), {QUrl("https://example.invalid/x.csv")}));
  form->SetAcceptFiles(false);
  EXPECT_FALSE(Drop(form->Handle(), {QUrl::fromLocalFile("/tmp/d.csv")}));
  // Covers both drops above, as Drop sends the second event regardless of the first one's result.
  EXPECT_TRUE(dropped.empty());
}

}  // namespace
