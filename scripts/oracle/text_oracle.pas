{ Prints reference text forms of numbers and dates as tab-separated tables.
  Usage: text_oracle floats|dates|parse   (output on standard output) }
program text_oracle;
{$mode objfpc}{$H+}{$Q-}{$R-}

uses SysUtils, Math;

var
  Seed: QWord = QWord($9E3779B97F4A7C15);

{ xorshift64*: a fixed seed keeps the table reproducible }
function NextRandom: QWord;
begin
  Seed := Seed xor (Seed shr 12);
  Seed := Seed xor (Seed shl 25);
  Seed := Seed xor (Seed shr 27);
  Result := Seed * QWord($2545F4914F6CDD1D);
end;

function RandomBelow(n: QWord): QWord;
begin
  Result := NextRandom mod n;
end;

function BitsOf(x: Double): QWord;
begin
  Move(x, Result, SizeOf(Result));
end;

function FromBits(b: QWord): Double;
begin
  Move(b, Result, SizeOf(Result));
end;

function Neighbour(x: Double; steps: Int64): Double;
begin
  Result := FromBits(QWord(Int64(BitsOf(x)) + steps));
end;

function Pow10(e: Integer): Double;
begin
  Result := StrToFloat('1E' + IntToStr(e), DefaultFormatSettings);
end;

var
  DotFs, CommaFs: TFormatSettings;

procedure Emit(x: Double);
begin
  WriteLn(IntToHex(BitsOf(x), 16), #9, FloatToStr(x, DotFs), #9, FloatToStr(x, CommaFs));
end;

procedure EmitBoth(x: Double);
begin
  Emit(x);
  Emit(-x);
end;

procedure Floats;
var
  i, k, e: Integer;
  x: Double;
  m: Int64;
  s: string;
begin
  WriteLn('# bits', #9, 'dot', #9, 'comma');
  Emit(0.0);
  Emit(-0.0);
  Emit(NaN);
  Emit(Infinity);
  Emit(-Infinity);
  EmitBoth(MaxDouble);
  EmitBoth(MinDouble);
  EmitBoth(FromBits(1));
  EmitBoth(FromBits(QWord($0010000000000000)));

  { powers of ten, their neighbours and the values just below them }
  for e := -30 to 30 do
  begin
    x := Pow10(e);
    Emit(x);
    Emit(Neighbour(x, -1));
    Emit(Neighbour(x, 1));
    Emit(-x);
    Emit(1.5 * x);
    Emit(StrToFloat('9.99999999999999E' + IntToStr(e - 1), DefaultFormatSettings));
    Emit(StrToFloat('9.999999999999995E' + IntToStr(e - 1), DefaultFormatSettings));
    Emit(StrToFloat('9.9999999999999949E' + IntToStr(e - 1), DefaultFormatSettings));
    Emit(StrToFloat('1.23456789012345678E' + IntToStr(e), DefaultFormatSettings));
  end;

  { close around the switch points to scientific notation }
  for s in ['1E15', '1E16', '1E-4', '1E-5', '1E-3', '1E14'] do
  begin
    x := StrToFloat(s, DefaultFormatSettings);
    for k := -4 to 4 do
      EmitBoth(Neighbour(x, k * 3));
  end;
  for s in ['999999999999999.4', '999999999999999.5', '999999999999999.6', '9999999999999994',
            '9999999999999995', '9999999999999996', '0.000099999999999999', '0.0000999999999999995',
            '0.00009999999999999949', '0.0000099999999999999', '0.00000999999999999995',
            '0.000009999999999999949', '99999999999999.95', '0.00012', '0.000012', '0.0012'] do
    EmitBoth(StrToFloat(s, DefaultFormatSettings));

  { exact halfway cases at the fifteenth digit: powers of two and n + 0.5 }
  for k := 1 to 64 do
    EmitBoth(Power(2.0, -k));
  for k := 45 to 60 do
    Emit(Power(2.0, k));
  for i := 1 to 60 do
  begin
    m := 100000000000000 + Int64(RandomBelow(40000000000000));
    EmitBoth(m + 0.5);
    m := 1000000000000000 + Int64(RandomBelow(800000000000000)) * 10 + 5;
    EmitBoth(m);
  end;

  { decimal-looking values with 1 to 17 significant digits across the fixed range }
  for i := 1 to 900 do
  begin
    k := 1 + Integer(RandomBelow(17));
    m := 1 + Int64(RandomBelow(QWord(Round(Power(10, k)))));
    e := Integer(RandomBelow(46)) - 25;
    x := StrToFloat(IntToStr(m) + 'E' + IntToStr(e - k), DefaultFormatSettings);
    if (i mod 4) = 0 then
      x := -x;
    Emit(x);
  end;

  { plain small numbers a user types }
  for i := 1 to 150 do
    Emit(Int64(RandomBelow(2000000)) / 100 - 5000);

  { quotients with long expansions }
  for i := 1 to 150 do
    Emit((1 + Int64(RandomBelow(1000))) / (1 + Int64(RandomBelow(997))));

  { random bit patterns over the whole finite range }
  i := 0;
  while i < 500 do
  begin
    x := FromBits(NextRandom);
    if IsNan(x) or IsInfinite(x) then
      continue;
    Emit(x);
    Inc(i);
  end;

  { random mantissas with exponents near the fixed range }
  for i := 1 to 400 do
  begin
    x := (1 + (NextRandom shr 11) / 9007199254740992.0) * Power(2.0, Integer(RandomBelow(140)) - 70);
    if (i mod 3) = 0 then
      x := -x;
    Emit(x);
  end;
end;

procedure EmitDate(const fs: TFormatSettings; const tag: string; y, mo, d, h, n, s, z: Word);
var
  dt: TDateTime;
begin
  dt := ComposeDateTime(EncodeDate(y, mo, d), EncodeTime(h, n, s, z));
  WriteLn(tag, #9, Format('%.4d-%.2d-%.2d %.2d:%.2d:%.2d.%.3d', [y, mo, d, h, n, s, z]), #9,
          FormatDateTime('c', dt, fs));
end;

procedure Dates;
var
  forms: array[0..2] of TFormatSettings;
  tags: array[0..2] of string;
  i, f: Integer;
  y, mo, d, h, n, s, z: Word;
begin
  { the settings the test builds itself: see the header of the test }
  forms[0] := DefaultFormatSettings;
  forms[0].DateSeparator := '/';
  forms[0].TimeSeparator := ':';
  forms[0].ShortDateFormat := 'd/m/yyyy';
  forms[0].LongTimeFormat := 'h:nn:ss';
  tags[0] := 'dmy';
  forms[1] := forms[0];
  forms[1].DateSeparator := '.';
  forms[1].ShortDateFormat := 'dd/mm/yy';
  forms[1].LongTimeFormat := 'hh:nn:ss.zzz';
  tags[1] := 'dmy2';
  forms[2] := forms[0];
  forms[2].DateSeparator := '-';
  forms[2].ShortDateFormat := 'yyyy/mm/dd';
  forms[2].LongTimeFormat := 'h:nn:ss AMPM';
  forms[2].TimeAMString := #$F0#$EC;
  forms[2].TimePMString := #$EC#$EC;
  tags[2] := 'ymd-ampm';

  WriteLn('# settings', #9, 'parts', #9, 'text');
  for f := 0 to 2 do
  begin
    EmitDate(forms[f], tags[f], 1899, 12, 30, 0, 0, 0, 0);
    EmitDate(forms[f], tags[f], 1899, 12, 29, 23, 59, 59, 999);
    EmitDate(forms[f], tags[f], 1, 1, 1, 0, 0, 0, 1);
    EmitDate(forms[f], tags[f], 9999, 12, 31, 12, 0, 0, 0);
    EmitDate(forms[f], tags[f], 2000, 2, 29, 0, 0, 0, 0);
    EmitDate(forms[f], tags[f], 2024, 1, 5, 0, 0, 1, 0);
    EmitDate(forms[f], tags[f], 2024, 1, 5, 12, 30, 0, 0);
    EmitDate(forms[f], tags[f], 2024, 1, 5, 0, 30, 0, 0);
    for i := 1 to 200 do
    begin
      y := 1 + RandomBelow(9999);
      mo := 1 + RandomBelow(12);
      d := 1 + RandomBelow(MonthDays[IsLeapYear(y)][mo]);
      if (i mod 3) = 0 then
      begin
        h := 0; n := 0; s := 0; z := 0;
      end
      else
      begin
        h := RandomBelow(24); n := RandomBelow(60); s := RandomBelow(60); z := RandomBelow(1000);
      end;
      EmitDate(forms[f], tags[f], y, mo, d, h, n, s, z);
    end;
  end;
end;

const
  ParseTexts: array[0..49] of string = (
    '0', '1', '-1', '+1', '1.5', '1,5', '.5', ',5', '5.', '5,', '1e5', '1E5', '1e+5', '1e-5', '-1.5E-3',
    ' 12', '12 ', '  -3.25  ', '', ' ', '+', '-', '.', ',', 'e5', '1e', '1e+', '1.2.3', '1,2,3',
    '1.2,3', '1 2', '--1', '+-1', '0x10', '$10', '1d', 'inf', 'nan', '1e400', '1e-400', '00012.5000',
    '123456789012345678901234567890', '0.1', '0.3', '2.5e-324', '1.7976931348623157e308',
    '1.7976931348623159e308', '9007199254740993', '1_000', '١');

procedure Parse;
var
  fs: TFormatSettings;
  sep: Char;
  t: string;
  v: Double;
begin
  WriteLn('# separator', #9, 'text', #9, 'bits or invalid');
  for sep in ['.', ','] do
  begin
    fs := DefaultFormatSettings;
    fs.DecimalSeparator := sep;
    fs.ThousandSeparator := #0;
    for t in ParseTexts do
    begin
      if TryStrToFloat(t, v, fs) then
        WriteLn(sep, #9, t, #9, IntToHex(BitsOf(v), 16))
      else
        WriteLn(sep, #9, t, #9, 'invalid');
    end;
  end;
end;

begin
  DotFs := DefaultFormatSettings;
  DotFs.DecimalSeparator := '.';
  DotFs.ThousandSeparator := #0;
  CommaFs := DotFs;
  CommaFs.DecimalSeparator := ',';
  if ParamStr(1) = 'floats' then
    Floats
  else if ParamStr(1) = 'dates' then
    Dates
  else if ParamStr(1) = 'parse' then
    Parse
  else
  begin
    WriteLn(ErrOutput, 'usage: text_oracle floats|dates|parse');
    Halt(2);
  end;
end.
