// The fan-out of the run's reports: every observer hears each report in the
// order it was added, the run stops when any of them wants it, and one more
// than the list holds is refused aloud.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "app/observer_list.h"
#include "tests/support/observers.h"

namespace {

class Named final : public NullObserver {
 public:
  Named(std::string& heardIn, char nameIn, bool stopIn = false)
      : heard(heardIn), name(nameIn), stop(stopIn) {}
  void RunStarting() override { heard += name; }
  bool StopWanted() override {
    heard += name;
    return stop;
  }

 private:
  std::string& heard;
  char name;
  bool stop;
};

TEST(ObserverList, EachHearsInOrderAndAnyStops) {
  std::string heard;
  Named a(heard, 'a');
  Named b(heard, 'b', true);
  Named c(heard, 'c');
  ObserverList list;
  list.Add(a);
  list.Add(b);
  list.Add(c);
  list.RunStarting();
  EXPECT_TRUE(list.StopWanted());
  // Every one is asked, even after one wants to stop.
  EXPECT_EQ(heard, "abcabc");
}

TEST(ObserverList, OneMoreThanItHoldsIsRefused) {
  std::string heard;
  std::array<Named, ObserverList::Capacity + 1> many = {Named(heard, '1'), Named(heard, '2'),
                                                        Named(heard, '3'), Named(heard, '4'),
                                                        Named(heard, '5')};
  ObserverList list;
  for (size_t k = 0; k < ObserverList::Capacity; ++k) list.Add(many[k]);
  EXPECT_THROW(list.Add(many.back()), std::length_error);
  list.RunStarting();
  EXPECT_EQ(heard, "1234");
}

}  // namespace
