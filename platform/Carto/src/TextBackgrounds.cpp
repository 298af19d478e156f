/*
 * Holds the backgrounds that can be drawn behind text: a line callout, a styled one and a simple
 * one. Each answers ITextBackground, so text can hold any of them alike. The styled and simple
 * ones also carry margins, which a caller finds by asking for ITextMargins.
 */
#include "Carto/TextBackgrounds.h"

#include "CartoRegistration.h"

namespace {

// Does not answer ITextMargins, so code that sets margins must allow for that request failing.
class LineCallout : public QzObject<ILineCallout, ITextBackground> {
  CARTO_LINE_CALLOUT_PROPERTIES(CARTO_IMPLEMENT)
};

// The four margins of a frame, in the order left, right, top, bottom.
#define CARTO_IMPLEMENT_MARGINS                                                                       \
 public:                                                                                             \
  HRESULT PutMargins(double left, double right, double top, double bottom) override {                 \
    margins_[0] = left, margins_[1] = right, margins_[2] = top, margins_[3] = bottom;                 \
    return S_OK;                                                                                      \
  }                                                                                                   \
  HRESULT QueryMargins(double* left, double* right, double* top, double* bottom) override {          \
    if (!left || !right || !top || !bottom) return E_POINTER;                                         \
    *left = margins_[0], *right = margins_[1], *top = margins_[2], *bottom = margins_[3];             \
    return S_OK;                                                                                      \
  }                                                                                                   \
                                                                                                      \
 private:                                                                                            \
  double margins_[4] = {0, 0, 0, 0};

// The margins macro ends in a private section, so it belongs last; a member added after it would
// be private. Margins start at 0 and are stored in call order: PutMargins(2, 4, 1, 3) keeps left
// 2, right 4, top 1, bottom 3.
class StyledBackground : public QzObject<IStyledBackground, ITextBackground, ITextMargins> {
  CARTO_STYLED_BACKGROUND_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT_MARGINS
};

// QueryMargins writes all four values or none: a single null pointer gives E_POINTER before
// anything is stored.
class SimpleBackground : public QzObject<ISimpleBackground, ITextBackground, ITextMargins> {
  CARTO_SIMPLE_BACKGROUND_PROPERTIES(CARTO_IMPLEMENT)
  CARTO_IMPLEMENT_MARGINS
};

}  // namespace

CARTO_REGISTER(LineCallout);
CARTO_REGISTER(StyledBackground);
CARTO_REGISTER(SimpleBackground);
