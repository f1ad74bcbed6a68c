// Presses reach the topmost handler under the finger; input fields are edited in a real line editor.
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>

#include "engine/components.h"
#include "tests/app/view_fixture.h"

namespace {

class InputTest : public apptest::ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    Load("Widgets");
  }
  int& Wire(const std::string& button) {
    auto* b = Obj("Canvas/" + button)->Get<engine::Button>();
    int& count = clicks_[button];
    b->onClick.AddListener([&count] { ++count; });
    return count;
  }
  void Type(QWidget* target, const QString& text) {
    for (QChar c : text) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
      QApplication::sendEvent(target, &release);
    }
  }
  std::map<std::string, int> clicks_;
};

TEST_F(InputTest, APressReachesTheTopmostInteractableButtonOnly) {
  struct Case {
    const char* button;
    const char* press_on;  // where the finger lands
    int expected;
  };
  for (Case c : {Case{"Play", "Canvas/Play", 1},      // a plain button
                 Case{"Locked", "Canvas/Locked", 0},  // not interactable
                 Case{"Covered", "Canvas/Cover", 0},  // an image over it takes the press
                 Case{"ThroughLabel", "Canvas/ThroughLabel/Caption", 1}}) {  // its own label lets it through
    int& count = Wire(c.button);
    QTest::mouseClick(view_.get(), Qt::LeftButton, {}, WidgetCentre(c.press_on));
    EXPECT_EQ(count, c.expected) << c.button;
  }
}

TEST_F(InputTest, APressThatLeavesTheButtonBeforeReleaseDoesNotClick) {
  int& count = Wire("Play");
  QTest::mousePress(view_.get(), Qt::LeftButton, {}, WidgetCentre("Canvas/Play"));
  QTest::mouseRelease(view_.get(), Qt::LeftButton, {}, WidgetCentre("Canvas/Tinted"));
  EXPECT_EQ(count, 0);
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, WidgetCentre("Canvas/Play"));
  EXPECT_EQ(count, 1);
}

TEST_F(InputTest, AnInactiveButtonTakesNoPress) {
  int& count = Wire("Play");
  QPoint where = WidgetCentre("Canvas/Play");
  Obj("Canvas/Play")->SetActive(false);
  Frame();
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, where);
  EXPECT_EQ(count, 0);
}

TEST_F(InputTest, TheLineEditorWritesThroughTheFieldsRules) {
  auto* field = Obj("Canvas/Phone")->Get<engine::InputField>();
  std::vector<std::string> ended;
  field->onEndEdit.AddListener([&](const std::string& text) { ended.push_back(text); });
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, WidgetCentre("Canvas/Phone"));
  ASSERT_TRUE(view_->editing());
  QLineEdit* editor = view_->editor();
  ASSERT_TRUE(editor->isVisible());
  EXPECT_TRUE(view_->rect().contains(editor->geometry()));
  // Persian digits become ASCII digits in the field, letters are refused by a phone field, and the
  // limit holds; the editor shows the digits in Persian.
  Type(editor, QString::fromUtf8("۰۹۱۲x3"));
  EXPECT_EQ(field->text, "09123");
  EXPECT_EQ(editor->text(), QString::fromUtf8("۰۹۱۲۳"));
  Type(editor, "4567890123");
  EXPECT_EQ(field->text, "09123456789");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_FALSE(view_->editing());
  EXPECT_FALSE(editor->isVisible());
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0], "09123456789");
}

TEST_F(InputTest, EditingEndsWithoutAnAnswerWhenTheFieldGoesAway) {
  auto* field = Obj("Canvas/Phone")->Get<engine::InputField>();
  int ended = 0;
  field->onEndEdit.AddListener([&](const std::string&) { ++ended; });
  QTest::mouseClick(view_.get(), Qt::LeftButton, {}, WidgetCentre("Canvas/Phone"));
  ASSERT_TRUE(view_->editing());
  engine_->scenes().Destroy(Obj("Canvas/Phone"));
  Frame();
  EXPECT_FALSE(view_->editing());
  EXPECT_FALSE(view_->editor()->isVisible());
  EXPECT_EQ(ended, 0);
}

TEST_F(InputTest, AnIdleFrameChangesNothingAndAChangedTextIsNoticed) {
  Frame();
  EXPECT_FALSE(Frame().changed);
  // Controllers write labels directly; the view still sees it.
  Obj("Canvas/Play/Text")->Get<engine::Label>()->text = "ادامه";
  EXPECT_TRUE(Frame().changed);
  EXPECT_FALSE(Frame().changed);
}

}  // namespace
