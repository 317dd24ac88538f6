; A bounce for DOSBox, the yardstick of the wake-up figures: text mode 3, a screen of text, and
; each vertical retrace the CRT controller's start address and preset row scan set for a scan
; line further, down and back as rosterview does. Any key ends it.
; nasm -f bin -o bounce.com bounce.asm
        org 100h
        mov ax, 3
        int 10h
        mov ax, 0B800h
        mov es, ax
        xor di, di
        mov cx, 80 * 50
        mov ax, 1F41h           ; 'A', white on blue
        rep stosw
        xor bx, bx              ; the origin, in scan lines
        mov si, 1               ; its step
frame:  mov dx, 3DAh
.out:   in al, dx               ; out of any retrace we are in
        test al, 8
        jnz .out
.in:    in al, dx               ; into the next
        test al, 8
        jz .in
        mov ax, bx
        mov cl, 4
        shr ax, cl              ; rows
        mov cx, 80
        mul cx                  ; start address in cells (dx cleared)
        mov cx, ax
        mov dx, 3D4h
        mov al, 0Ch
        mov ah, ch
        out dx, ax
        mov al, 0Dh
        mov ah, cl
        out dx, ax
        mov al, 08h
        mov ah, bl
        and ah, 0Fh
        out dx, ax
        add bx, si
        cmp bx, 340
        jl .low
        mov si, -1
.low:   cmp bx, 1
        jg .key
        mov si, 1
.key:   mov ah, 1
        int 16h
        jz frame
        xor ah, ah
        int 16h
        mov ax, 3
        int 10h
        int 20h
