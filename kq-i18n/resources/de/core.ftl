### Fachtexte, die alle Clients des Service teilen.

## Language
lang-name = Deutsch
core-ticket-count =
    { $count ->
        [one] { $count } Ticket
       *[other] { $count } Tickets
    }

## Booking texts
core-booking-empty = Bitte eine Dauer eingeben, z. B. 1h 30m.
core-booking-invalid-token = „{ $token }“ ist unverständlich (z. B. 1h 30m, 1d, 1:30, -2h [26.12.2026]).
core-booking-invalid-date = Ungültiges Datum „{ $date }“ (TT.MM.JJJJ oder JJJJ-MM-TT).
core-booking-zero = Eine Buchung darf nicht null sein.
core-booking-preview = { $duration } am { $date }
core-booking-preview-correction = Korrektur −{ $duration } am { $date }

## Calendar
core-weekday-short-mon = Mo
core-weekday-short-tue = Di
core-weekday-short-wed = Mi
core-weekday-short-thu = Do
core-weekday-short-fri = Fr
core-weekday-short-sat = Sa
core-weekday-short-sun = So
core-weekday-mon = Montag
core-weekday-tue = Dienstag
core-weekday-wed = Mittwoch
core-weekday-thu = Donnerstag
core-weekday-fri = Freitag
core-weekday-sat = Samstag
core-weekday-sun = Sonntag
core-month-1 = Januar
core-month-2 = Februar
core-month-3 = März
core-month-4 = April
core-month-5 = Mai
core-month-6 = Juni
core-month-7 = Juli
core-month-8 = August
core-month-9 = September
core-month-10 = Oktober
core-month-11 = November
core-month-12 = Dezember

## Activity log
core-activity-started = Gestartet
core-activity-stopped = Gestoppt nach { $duration }
core-activity-booked = Gebucht { $duration }
core-activity-corrected = Korrektur −{ $duration }
core-activity-deleted = Gelöscht ({ $duration })
core-activity-booked-for = Gebucht { $duration } für { $date }
core-activity-corrected-for = Korrektur −{ $duration } für { $date }
core-activity-deleted-for = Gelöscht ({ $duration }) für { $date }
core-activity-working-time = Arbeitszeit
core-activity-this-device = dieses Gerät
core-activity-via-service = über den Service
core-activity-via = über { $kind } ({ $name })

## Device kinds
core-device-browser = Browser
core-device-gnome = GNOME
core-device-macos = Mac
core-device-linux = Linux
core-device-cosmic = COSMIC
core-device-web = Web
core-device-other = anderes Gerät
