// The Image menu of the view (display range, colour map, pixel size) and
// View > Colour Bar. The look changes the picture only: the values, the
// readout and every computation stay as they are.
#include "quvoview.h"

#include "analysis.h"
#include "display_dialogs.h"
#include "edit_history.h"
#include "image_frames.h"
#include "memory_admission.h"
#include "quvodoc.h"
#include "resource.h"

#include <QMdiArea>
#include <QMdiSubWindow>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

quvo::ColourMap mapOfCommand(UINT id) { return quvo::kColourMaps[id - ID_IMAGE_COLOUR_MAP_FIRST]; }

quvo::SpectrumMode modeOfCommand(UINT id) { return static_cast<quvo::SpectrumMode>(id - ID_VIEW_SPECTRUM_MODE_FIRST); }

constexpr double kPi = 3.14159265358979323846;

// A hash of about a thousand elements spread over both planes: cheap enough
// for every paint.
std::uint64_t sampleOf(const VBfns& picture) {
    const float* real = picture.realplane().data();
    const unsigned char* bytes = picture.byteplane().data();
    const std::size_t n = static_cast<std::size_t>(std::max(picture.getvbx(), 0)) *
                          static_cast<std::size_t>(std::max(picture.getvby(), 0));
    if (!real || !bytes || n == 0)
        return 0;
    std::uint64_t h = 14695981039346656037ull;
    const auto mix = [&h](std::uint64_t v) { h = (h ^ v) * 1099511628211ull; };
    const std::size_t step = std::max<std::size_t>(1, n / 1021);
    for (std::size_t k = 0; k < n; k += step) {
        std::uint32_t bits;
        std::memcpy(&bits, real + k, sizeof bits);
        mix(bits);
        mix(bytes[k]);
    }
    return h;
}

}  // namespace

void CQuvoView::RegisterDisplayCommands() {
    OnCommandId(ID_IMAGE_DISPLAY_RANGE, &CQuvoView::OnImageDisplayRange);
    OnUpdateId(ID_IMAGE_DISPLAY_RANGE, &CQuvoView::OnUpdateDisplayLook);
    OnCommandId(ID_IMAGE_PROPERTIES, &CQuvoView::OnImageProperties);
    OnCommandId(ID_VIEW_COLOUR_BAR, &CQuvoView::OnViewColourBar);
    OnUpdateId(ID_VIEW_COLOUR_BAR, &CQuvoView::OnUpdateColourBar);
    OnCommandId(ID_VIEW_SCALE_BAR, &CQuvoView::OnViewScaleBar);
    OnUpdateId(ID_VIEW_SCALE_BAR, &CQuvoView::OnUpdateScaleBar);
    // The update range comes first: the first range that matches answers for the state.
    OnUpdateRange(ID_IMAGE_COLOUR_MAP_FIRST, ID_IMAGE_COLOUR_MAP_LAST, [this](CCmdUI* ui) {
        ui->Enable(colorflag == 0);
        ui->SetCheck(look.map == mapOfCommand(ui->m_nID) ? 1 : 0);
    });
    OnCommandRange(ID_IMAGE_COLOUR_MAP_FIRST, ID_IMAGE_COLOUR_MAP_LAST, [this](UINT id) {
        editDisplay("Colour Map", [this, id] {
            look.map = mapOfCommand(id);
            lookChanged();
        });
    });
    OnUpdateRange(ID_VIEW_SPECTRUM_MODE_FIRST, ID_VIEW_SPECTRUM_MODE_LAST, [this](CCmdUI* ui) {
        const VBfns* image = shownImage();
        ui->Enable(colorflag == 0 && image && image->getfreq() == 1);
        ui->SetCheck(spectrumMode == modeOfCommand(ui->m_nID) ? 1 : 0);
    });
    OnCommandRange(ID_VIEW_SPECTRUM_MODE_FIRST, ID_VIEW_SPECTRUM_MODE_LAST, [this](UINT id) {
        editDisplay("Spectrum Display", [this, id] { setSpectrumMode(modeOfCommand(id)); });
    });
}

void CQuvoView::editDisplay(const char* name, const std::function<void()>& change) {
    const DisplayState before{look, spectrumMode};
    change();
    const DisplayState after{look, spectrumMode};
    if (before.mode == after.mode && before.look == after.look)
        return;
    history_->record<DisplayState>(QString::fromUtf8(name), before, after,
                                   [this](const DisplayState& s) { applyDisplay(s); });
}

void CQuvoView::applyDisplay(const DisplayState& state) {
    if (state.mode != spectrumMode) {
        spectrumMode = state.mode;
        spectrumPicture.reset();
        spectrumPictureOf = nullptr;
        barScaleKept.reset();
    }
    look = state.look;
    lookChanged();
    refreshReadout();
}

void CQuvoView::setSpectrumMode(quvo::SpectrumMode mode) {
    const VBfns* image = shownImage();
    if (!image || image->getfreq() != 1 || colorflag != 0 || mode == spectrumMode)
        return;
    // The picture of a mode is an image of its own beside the spectrum.
    if (mode != quvo::SpectrumMode::logMagnitude &&
        !Admitted(static_cast<std::uint64_t>(std::max(image->getvbx(), 0)),
                  static_cast<std::uint64_t>(std::max(image->getvby(), 0)), 1))
        return;
    const bool wasPhase = spectrumMode == quvo::SpectrumMode::phase;
    spectrumMode = mode;
    spectrumPicture.reset();
    spectrumPictureOf = nullptr;
    barScaleKept.reset();
    // The range follows the values shown: the log magnitude keeps today's
    // picture, the phase spans -pi .. pi in the cyclic map, the others their
    // smallest to largest value, so that the colour bar reads in them.
    if (mode == quvo::SpectrumMode::logMagnitude)
        look.range.reset();
    else if (mode == quvo::SpectrumMode::phase)
        look.range = quvo::DisplayRange{-kPi, kPi};
    else if (const VBfns* picture = pictureImage())
        look.range = quvo::fullRange(picture->realplane());
    if (mode == quvo::SpectrumMode::phase)
        look.map = quvo::ColourMap::twilight;
    else if (wasPhase && look.map == quvo::ColourMap::twilight)
        look.map = quvo::ColourMap::grey;
    lookChanged();
    refreshReadout();
}

const VBfns* CQuvoView::pictureImage() const {
    const VBfns* image = shownImage();
    if (!image || image->getfreq() != 1)
        return image;
    // The log magnitude is drawn from the bytes, until a range over its
    // values asks for them.
    const bool logMagnitude = spectrumMode == quvo::SpectrumMode::logMagnitude;
    if (logMagnitude && !look.range)
        return image;
    if (!spectrumPicture || spectrumPictureOf != image || spectrumPicture->getvbx() != image->getvbx() ||
        spectrumPicture->getvby() != image->getvby()) {
        spectrumPicture = logMagnitude ? quvo::logMagnitudeView(*image) : quvo::spectrumView(*image, spectrumMode);
        spectrumPictureOf = image;
    }
    return &*spectrumPicture;
}

const VBfns* CQuvoView::readoutImage() const {
    const VBfns* image = shownImage();
    return image && spectrumMode == quvo::SpectrumMode::logMagnitude ? image : pictureImage();
}

const VBfns* CQuvoView::shownImage() const {
    const CQuvoDoc* doc = GetDocument();
    return doc ? doc->docimg.findmember(getviewhwnd(const_cast<CQuvoView*>(this))) : nullptr;
}

void CQuvoView::lookChanged() {
    placeColourBar();
    Invalidate(FALSE);
}

ColourBarContent CQuvoView::colourBarContent() const {
    ColourBarContent content;
    // Color1's colours are its own; its bytes are classes, not values.
    if (colorflag != 0) {
        content.scale = quvo::levelScale();
        content.unit = QStringLiteral("level");
        return content;
    }
    content.map = look.map;
    const VBfns* picture = pictureImage();
    if (look.range || !picture) {
        content.scale = picture ? quvo::barScale(*picture, look.range) : quvo::levelScale();
    } else {
        // Reading the levels takes a pass over the picture: done once for its planes.
        const BarScaleKey key = keyOf(*picture);
        if (!barScaleKept || barScaleKept->first != key)
            barScaleKept.emplace(key, quvo::barScale(*picture, std::nullopt));
        content.scale = barScaleKept->second;
    }
    // A strain map's marks read as its readout does: per cent, or degrees.
    const double factor = readoutUnit == ReadoutUnit::percent   ? 100.0
                          : readoutUnit == ReadoutUnit::degrees ? 180.0 / 3.14159265358979323846
                                                                : 1.0;
    if (factor != 1.0 && !content.scale.levels) {
        if (look.range && picture)
            content.scale = quvo::barScale(*picture, quvo::DisplayRange{look.range->lo * factor, look.range->hi * factor});
        else
            for (quvo::BarTick& tick : content.scale.ticks)
                tick.value *= factor;
        content.unit = readoutUnit == ReadoutUnit::percent ? QStringLiteral("%") : QStringLiteral("\u00b0");
    }
    if (content.scale.levels) {
        content.unit = QStringLiteral("level");
    } else if (picture && picture->getfreq() == 1) {
        switch (spectrumMode) {
        case quvo::SpectrumMode::logMagnitude:
            content.unit = look.range ? QStringLiteral("log10 magnitude") : QStringLiteral("magnitude");
            break;
        case quvo::SpectrumMode::powerDb: content.unit = QStringLiteral("dB"); break;
        case quvo::SpectrumMode::phase: content.unit = QStringLiteral("rad"); break;
        case quvo::SpectrumMode::real:
        case quvo::SpectrumMode::imaginary: break;
        }
    }
    return content;
}

CQuvoView::BarScaleKey CQuvoView::keyOf(const VBfns& picture) {
    return BarScaleKey{&picture, picture.realplane().data(), picture.byteplane().data(), picture.getvbx(),
                       picture.getvby(), picture.getfreq(), sampleOf(picture)};
}

bool CQuvoView::marksNonFinite(const VBfns& picture) const {
    // One pass over the values for each picture; a paint then only looks.
    const BarScaleKey key = keyOf(picture);
    if (!nonFiniteKept || nonFiniteKept->first != key)
        nonFiniteKept.emplace(key, quvo::nonFiniteCount(picture.realplane()) > 0);
    return nonFiniteKept->second;
}

void CQuvoView::placeColourBar() {
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    auto* bar = widget->findChild<ColourBar*>(QStringLiteral("colourBar"), Qt::FindDirectChildrenOnly);
    if (!colourBar || colorflag != 0) {
        if (bar) {
            SetSidePanel(nullptr);
            delete bar;
        }
        return;
    }
    const bool made = !bar;
    if (made)
        bar = new ColourBar(widget);
    bar->setContent(colourBarContent());
    if (made)
        SetSidePanel(bar);
}

// Color1's colours are its own: no range or map applies to them.
void CQuvoView::OnUpdateDisplayLook(CCmdUI* ui) { ui->Enable(colorflag == 0 && shownImage() != nullptr); }

namespace {

// Auto's and Full's ranges over the values of every frame, gathered into one
// plane; none when that plane would not fit (nor its element count an int).
std::optional<FrameRanges> rangesOfFrames(const quvo::ImageStack& stack) {
    const std::uint64_t n = static_cast<std::uint64_t>(stack.width()) * static_cast<std::uint64_t>(stack.height());
    const std::uint64_t all = n * static_cast<std::uint64_t>(stack.frames());
    // The plane, and the finite values as doubles that the percentiles sort.
    if (all > INT32_MAX || !quvo::memoryRefusal("Display Range", all * (sizeof(float) + sizeof(double))).empty())
        return std::nullopt;
    Farray values = Farray::unfilled(stack.width(), stack.height() * stack.frames());
    for (int k = 0; k < stack.frames(); ++k)
        std::copy(stack.values(k), stack.values(k) + n, values.data() + n * static_cast<std::uint64_t>(k));
    return FrameRanges{quvo::autoRange(values), quvo::fullRange(values)};
}

}  // namespace

void CQuvoView::OnImageDisplayRange() {
    const VBfns* image = pictureImage();
    if (!image || colorflag != 0)
        return;
    // A spectrum's range is over the values it shows: in the log-magnitude
    // mode log10 of the magnitudes, which the picture then shows through it.
    if (image->getfreq() == 1 && spectrumMode == quvo::SpectrumMode::logMagnitude && image == shownImage()) {
        if (!Admitted(static_cast<std::uint64_t>(std::max(image->getvbx(), 0)),
                      static_cast<std::uint64_t>(std::max(image->getvby(), 0)), 1))
            return;
        spectrumPicture = quvo::logMagnitudeView(*image);
        spectrumPictureOf = image;
        image = &*spectrumPicture;
    }
    // The window of a series offers the ranges of all its frames.
    std::optional<FrameRanges> allFrames;
    if (CQuvoDoc* doc = GetDocument(); doc && doc->stack && doc->stack->frames() > 1 &&
                                       getviewhwnd(this) == doc->stackHandle && image == shownImage())
        allFrames = rangesOfFrames(*doc->stack);
    if (const auto choice =
            DisplayRangeDialog::ask(GetWidget(), image->realplane(), look.range, allFrames, look.nonFinite))
        editDisplay("Display Range", [this, &choice] {
            look.range = choice->range;
            look.nonFinite = choice->nonFinite;
            lookChanged();
        });
}

void CQuvoView::OnImageProperties() {
    CQuvoDoc* doc = GetDocument();
    const VBfns* image = shownImage();
    if (!doc || !image)
        return;
    // A spectrum is described by the pixels of the image it is of.
    const bool spectrum = image->getpixelsize().perUnit || image->getfreq() == 1;
    const quvo::PixelSize spatial = quvo::spatialPixelSize(*image);
    const auto size = PixelSizeDialog::ask(GetWidget(), spatial, &image->realplane());
    if (!size)
        return;
    // A command reading the image keeps it as it was.
    VBfns& stored = doc->docimg.ownmember(getviewhwnd(this));
    const quvo::PixelSize before = stored.getpixelsize();
    stored.setpixelsize(spectrum ? quvo::reciprocalPixelSize(*size, stored.getvbx(), stored.getvby()) : *size);
    Invalidate(FALSE);
    history_->record<quvo::PixelSize>("Pixel Size", before, stored.getpixelsize(), [this](const quvo::PixelSize& s) {
        CQuvoDoc* d = GetDocument();
        if (!d || !d->docimg.findmember(framehwnd))
            return;
        d->docimg.ownmember(framehwnd).setpixelsize(s);
        placeScaleBar();
        Invalidate(FALSE);
    });
}

void CQuvoView::OnViewColourBar() {
    colourBar = !colourBar;
    QWidget* widget = GetWidget();
    const int before = widget ? static_cast<int>(MaximumClientSize().width()) : 0;
    placeColourBar();
    if (!widget)
        return;
    // A frame that is not maximized grows by as much of the bar's room as the
    // picture needs to stay in full view, within the main area, and gives that
    // back when the bar goes.
    QMdiSubWindow* sub = nullptr;
    for (QWidget* w = widget->parentWidget(); w && !sub; w = w->parentWidget())
        sub = qobject_cast<QMdiSubWindow*>(w);
    if (sub && sub->mdiArea() && !sub->isMaximized() && !sub->isMinimized()) {
        if (colourBar) {
            const int room = std::max(0, sub->mdiArea()->viewport()->width() - sub->geometry().right() - 1);
            const int picture = static_cast<int>(DeviceTotalSize().cx);
            const int after = static_cast<int>(MaximumClientSize().width());
            colourBarGrowth = std::clamp(picture - after, 0, std::min(before - after, room));
            sub->resize(sub->width() + colourBarGrowth, sub->height());
        } else {
            sub->resize(std::max(sub->minimumSizeHint().width(), sub->width() - colourBarGrowth), sub->height());
            colourBarGrowth = 0;
        }
    }
    Invalidate(FALSE);
}

void CQuvoView::OnUpdateColourBar(CCmdUI* ui) {
    ui->Enable(colorflag == 0);
    ui->SetCheck(colourBar ? 1 : 0);
}

void CQuvoView::OnViewScaleBar() {
    scaleBar = !scaleBar;
    placeScaleBar();
}

void CQuvoView::placeScaleBar() {
    QWidget* widget = GetWidget();
    if (!widget)
        return;
    const VBfns* image = shownImage();
    const quvo::PixelSize size = image ? image->getpixelsize() : quvo::PixelSize{};
    attachScaleBar(widget, size, static_cast<double>(ScaleDen()) / ScaleNum(), !scaleBar || colorflag != 0);
}

// A bar needs a length in a unit: an image in space with a pixel size.
void CQuvoView::OnUpdateScaleBar(CCmdUI* ui) {
    const VBfns* image = shownImage();
    ui->Enable(colorflag == 0 && image && image->getpixelsize().known() && !image->getpixelsize().perUnit);
    ui->SetCheck(scaleBar ? 1 : 0);
}
