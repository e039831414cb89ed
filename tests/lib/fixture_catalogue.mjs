// A small hand-made catalogue whose expected views are written out in the tests.
import { fam } from './catalogue_records.mjs';

const range = (a, b) => Array.from({ length: (b - a) / 100 + 1 }, (_, k) => a + k * 100);

export const FIXTURE = [
  fam('Roboto', { r: 0, v: 1, i: 1, w: range(100, 900), l: ['cy', 'gr', 'la', 'vi'], a: '2013-01-09',
    f: [['Roboto[wdth,wght].ttf', 0, 400], ['Roboto-Italic[wdth,wght].ttf', 1, 400]] }),
  fam('Open Sans', { r: 1, v: 1, i: 1, w: range(300, 800), l: ['cy', 'gr', 'he', 'la', 'vi'], a: '2011-05-05',
    f: [['OpenSans[wdth,wght].ttf', 0, 400], ['OpenSans-Italic[wdth,wght].ttf', 1, 400]] }),
  fam('Afro Sans', { r: 2, c: 'd', a: '2019-03-01' }),
  fam('Roboto Mono', { r: 3, c: 'm', v: 1, i: 1, w: range(100, 700), l: ['cy', 'gr', 'la', 'vi'], a: '2015-05-13',
    f: [['RobotoMono[wght].ttf', 0, 400], ['RobotoMono-Italic[wght].ttf', 1, 400]] }),
  fam('Lato', { r: 4, i: 1, w: [100, 300, 400, 700, 900], a: '2010-12-15',
    f: [100, 300, 400, 700, 900].flatMap((w) => [[`Lato-${w}.ttf`, 0, w], [`Lato-${w}Italic.ttf`, 1, w]]) }),
  fam('Rock Salt', { r: 5, c: 'h', a: '2011-05-05' }),
  fam('Rokkitt', { c: 'r', v: 1, w: range(100, 900), l: ['la', 'vi'], a: '2011-05-05', f: [['Rokkitt[wght].ttf', 0, 400]] }),
  fam('Rosario', { v: 1, i: 1, w: range(300, 700), l: ['la', 'vi'], a: '2011-05-05',
    f: [['Rosario[wght].ttf', 0, 400], ['Rosario-Italic[wght].ttf', 1, 400]] }),
  fam('Miama', { c: 'h', i: 1, l: [], a: '2011-05-05', f: [['Miama-Regular.ttf', 1, 400]] }),
  fam('Buda', { c: 'd', w: [300], a: '2011-09-07', d: 'Adobe & Frédéric', f: [['Buda-Light.ttf', 0, 300]] }),
  fam('Sunflower', { w: [300, 500, 700], l: ['ko'], a: '2018-02-21',
    f: [['Sunflower-Light.ttf', 0, 300], ['Sunflower-Medium.ttf', 0, 500], ['Sunflower-Bold.ttf', 0, 700]] }),
  fam('UnifrakturCook', { c: 'd', w: [700], l: [], a: '2010-06-22', f: [['UnifrakturCook-Bold.ttf', 0, 700]] }),
  fam('Noto Kufi Arabic', { l: ['ar', 'ko'], a: '2020-11-12' }),
  fam('Ballet', { c: 'h', l: ['la', 'vi'], a: '2021-05-12', f: [['Ballet[opsz].ttf', 0, 400]] }),
  fam('Quirky Mono', { c: 'm', a: '2022-01-01', d: 'Robin Roe' }),
  fam('ABeeZee', { a: '2012-09-30' }),
  fam('Abel', { a: '2012-09-30' }),
  fam('Agu Display', { c: 'd', a: '2024-05-01' }),
  fam('Aguafina Script', { c: 'h', a: '2012-09-30' }),
  fam('42dot Sans', { l: ['ko', 'la'], a: '2024-05-01' }),
  fam('Yrsa', { c: 'r', l: ['cy'], a: '2016-06-20' }),
  fam('Zilla Slab', { c: 'r', a: '2017-01-01' }),
  fam('IBM Plex Sans', { i: 1, w: [400, 700], l: ['cy', 'gr', 'la', 'vi'], a: '2018-01-01',
    f: [['IBMPlexSans-Regular.ttf', 0, 400], ['IBMPlexSans-Bold.ttf', 0, 700], ['IBMPlexSans-Italic.ttf', 1, 400], ['IBMPlexSans-BoldItalic.ttf', 1, 700]] }),
  fam('Ibarra Real Nova', { c: 'r', a: '2018-01-01' }),
];

// The start view (language "la", order "pop").
export const START_NAMES = [
  'Roboto', 'Open Sans', 'Afro Sans', 'Roboto Mono', 'Lato', 'Rock Salt',
  '42dot Sans', 'ABeeZee', 'Abel', 'Agu Display', 'Aguafina Script', 'Ballet', 'Buda',
  'Ibarra Real Nova', 'IBM Plex Sans', 'Miama', 'Quirky Mono', 'Rokkitt', 'Rosario', 'UnifrakturCook', 'Zilla Slab',
];
