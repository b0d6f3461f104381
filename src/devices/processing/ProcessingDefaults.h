#pragma once

// The process-wide parameters of every device processing chain. The grid-studio model
// above writes the ECG, PPG, GSR and Resp cut-offs, the ECG notch harmonics and the ECG
// time divisor from its settings; the processing chain reads the table when a chain is
// (re)built; the rest is fixed. GUI thread only.
struct ProcessingDefaults
{
    // Hz; 0 leaves the filter out.
    struct Cutoffs
    {
        float highPass = 0;
        float lowPass = 0;
        float notch = 0;
    };

    Cutoffs eeg{2, 40, 50};
    Cutoffs ecg{0.5f, 30, 50};
    bool ecgNotchHarmonics = false;
    // Every kind but ECG.
    bool notchHarmonics = false;
    Cutoffs ppg{0.05f, 15, 50};
    Cutoffs gsr{0.05f, 15, 50};
    Cutoffs resp{0.05f, 15, 50};
    Cutoffs emg{2, 0, 0};
    // Channels whose names start with "A": the EEG low-pass and notch after this high-pass.
    float auxiliaryHighPass = 0.1f;

    int emgEnvelopeWindow = 100;
    bool emgEnvelopeAbsolute = true;

    float spectrumWindowSeconds = 4;
    float spectrumStepSeconds = 0.2f;
    float spectrumSmoothingPercent = 20;

    // Unfiltered samples of every device to the ".bdf" file (EMG devices always).
    bool rawRecording = false;

    // 4 for the rodent ECG template, 1 for the human one.
    float ecgTimeDivisor = 1.0f;

    bool emgLedFeedback = true;
    float emgLedInputMinimum = 3;
    float emgLedInputMaximum = 15;

    static ProcessingDefaults& Current()
    {
        static ProcessingDefaults current;
        return current;
    }
};
