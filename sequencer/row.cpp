// The row tick: each channel takes its cell's note and instrument, starts or
// resets what the cell asks for, applies the volume column, the key-off and
// the envelopes, then the row-tick part of the cell's effect, and finally
// hands its state to its voice.
#include "sequencer/row.h"

#include "mixer/voice.h"
#include "module/song.h"
#include "sequencer/effect_steps.h"
#include "sequencer/envelope.h"
#include "sequencer/modulators.h"
#include "sequencer/row_effects.h"
#include "sequencer/tick.h"
#include "sequencer/volume_column.h"

namespace {

constexpr uint8_t lastCellNote = 96;          // notes 1..96; 97..254 count as no note
constexpr int32_t linearPeriodOfNote0 = 7680;

bool cellHasNote(uint8_t note) { return note >= 1 && note <= lastCellNote; }

// Effects 3 and 5 slide to the cell's note instead of starting it; the volume
// column's tone portamento does not count.
bool isTonePortamentoCell(const Cell& cell) {
    return cell.effect == effectTonePortamento || cell.effect == effectTonePortaVolumeSlide;
}

int32_t notePeriodOf(const Song* song, uint8_t realNote, int8_t finetune) {
    if (song->flags & linearFrequencyFlag) {
        return linearPeriodOfNote0 - linearPeriodPerSemitone * realNote - finetune / 2;
    }
    return amigaPeriod(realNote, finetune);
}

void takeCellNoteAndInstrument(Channel* channel, const Cell& cell) {
    if (isTonePortamentoCell(cell)) return;
    if (cell.instrument != 0) channel->instrument = static_cast<uint8_t>(cell.instrument - 1);
    if (cellHasNote(cell.note)) channel->note = static_cast<uint8_t>(cell.note - 1);
}

// Under tone portamento the note's period becomes the slide's target, not the period.
void startCellNote(const Song* song, Channel* channel, const Sample* sample, const Cell& cell) {
    channel->realNote = static_cast<uint8_t>(sample->relativeNote + cell.note - 1);  // modulo 256
    channel->notePeriod = notePeriodOf(song, channel->realNote, sample->finetune);
    if (!isTonePortamentoCell(cell)) channel->period = channel->notePeriod;
    channel->updateFlags = updateTrigger;
}

void processRowChannel(RowState& row, Channel* channel, const Cell& cell) {
    takeCellNoteAndInstrument(channel, cell);
    ChannelSelection selection = selectChannelSample(row.song, channel);
    ChannelBeforeRow before{channel->period, channel->volume, channel->pan};
    // The tremolo offset of the previous tick stays in the volume when tremolo stops.
    if (channel->lastEffect == effectTremolo && cell.effect != effectTremolo) {
        channel->volume += channel->volumeDelta;
    }
    channel->volumeDelta = 0;
    channel->updateFlags = 0;
    channel->lastEffect = cell.effect;

    if (cellHasNote(cell.note)) startCellNote(row.song, channel, selection.sample, cell);
    channel->periodDelta = 0;
    channel->updateFlags |= updateFrequency | updateVolume;
    if (cell.instrument != 0) resetChannel(channel, selection.sample);
    if (cell.volume != 0) applyVolumeColumn(channel, cell.volume);
    if (cell.note == keyOffNote || cell.effect == effectKeyOff) channel->keyOff = 1;
    updateEnvelopes(channel, selection.instrument, true);

    RowEffectContext effect{row, channel, selection, before, cell.param};
    applyRowEffect(cell.effect, effect);
    applyAutoVibrato(channel, selection.instrument);
    updateVoice(&row.sequencer->mixer, row.song, channel, selection.sample);
}

}  // namespace

void processRow(Sequencer* sequencer) {
    Song* song = sequencer->song;
    song->nextOrder = -1;
    song->nextRow = -1;
    RowState row{sequencer, song, false};
    const Cell* cells = currentRowCells(song);
    if (cells == nullptr) return;
    int count = usedChannelCount(song);
    for (int i = 0; i < count; ++i) processRowChannel(row, &sequencer->channels[i], cells[i]);
}
